# Sources are collected by folder so that adding a file needs no edit here.
function(varnel_collect core_var ui_var root)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
  set(core "")
  set(ui "")
  foreach(f ${all})
    if(f MATCHES "/ui/")
      list(APPEND ui ${f})
    else()
      list(APPEND core ${f})
    endif()
  endforeach()
  set(${core_var} ${core} PARENT_SCOPE)
  set(${ui_var} ${ui} PARENT_SCOPE)
endfunction()

# Every tests/**/test_*.cpp is one test executable. Tests under a ui/ folder link the
# windows; the rest link only the core. Helper sources (no test_ prefix) in the same
# folder are compiled into each test of that folder.
set(VARNEL_LINE_TIMING_TESTS test_send_machine test_main_window_send_control
  test_network_machine)

function(varnel_add_tests root)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${root}/test_*.cpp)
  # tests/support/ holds helpers shared by tests of every folder (a simulator process, a
  # pseudo-terminal pair, ...): compiled once, linked into every test.
  file(GLOB support CONFIGURE_DEPENDS ${root}/support/*.cpp ${root}/support/*.h)
  if(support)
    add_library(varnel_test_support STATIC ${support})
    target_include_directories(varnel_test_support PUBLIC ${root})
    target_link_libraries(varnel_test_support PUBLIC varnel_core Qt6::Test PkgConfig::HTTPLIB)
    if(TARGET varnel_machine_client)
      target_link_libraries(varnel_test_support PUBLIC varnel_machine_client)
    endif()
    if(TARGET varnel-machine)
      target_compile_definitions(varnel_test_support PUBLIC
        VARNEL_MACHINE="$<TARGET_FILE:varnel-machine>")
    endif()
  endif()
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    file(GLOB helpers CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER helpers EXCLUDE REGEX "/test_[^/]*\\.cpp$")
    add_executable(${name} ${src} ${helpers})
    target_include_directories(${name} PRIVATE ${dir} ${root})
    if(src MATCHES "/ui/")
      target_link_libraries(${name} PRIVATE varnel_ui Qt6::Test PkgConfig::HTTPLIB)
    else()
      target_link_libraries(${name} PRIVATE varnel_core Qt6::Test PkgConfig::HTTPLIB)
    endif()
    if(TARGET varnel_test_support)
      target_link_libraries(${name} PRIVATE varnel_test_support)
    endif()
    target_compile_definitions(${name} PRIVATE
      VARNEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      VARNEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(TARGET varnel-machine)
      add_dependencies(${name} varnel-machine)
      target_compile_definitions(${name} PRIVATE VARNEL_MACHINE="$<TARGET_FILE:varnel-machine>")
    endif()
    # Tests of the program as a whole run the built program itself.
    if(src MATCHES "/tests/app/[^/]*$" AND TARGET varnel)
      add_dependencies(${name} varnel)
      target_compile_definitions(${name} PRIVATE VARNEL_PROGRAM="$<TARGET_FILE:varnel>")
    endif()
    # Stations play their sounds through the module beside the program.
    if(TARGET varnel-sound)
      add_dependencies(${name} varnel-sound)
    endif()
    add_test(NAME ${name} COMMAND bash ${root}/support/own_terminals.sh $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=0")
    # These hold a simulated machine to its buffer over a pseudo-terminal, which has no
    # line rate of its own: when the machine's process goes unscheduled, the sender's
    # characters pile up in the terminal and reach the machine at once. They get two of
    # the parallel slots and never run beside one another.
    if(name IN_LIST VARNEL_LINE_TIMING_TESTS)
      set_tests_properties(${name} PROPERTIES PROCESSORS 2 RESOURCE_LOCK line_timing)
    endif()
  endforeach()
endfunction()
