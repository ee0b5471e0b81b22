# Fuzz targets (libFuzzer): every tests/fuzz/fuzz_*.cpp is one target, so adding a target
# is adding one file (and, if wanted, a folder of seed inputs tests/fuzz/corpus/<name>/).
# The whole core is built with the fuzzer's coverage and with AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build folder of its own; tests/fuzz/run drives it.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VARNEL_FUZZ needs clang (CXX=clang++); libFuzzer is part of clang")
endif()

set(VARNEL_FUZZ_FLAGS -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
add_compile_options(${VARNEL_FUZZ_FLAGS})
add_link_options(-fsanitize=address,undefined)

# The core's Qt headers, parsed once: the instrumented build of the whole core then takes
# a few minutes on two cores instead of many.
function(varnel_fuzz_precompile target)
  target_precompile_headers(${target} PRIVATE <QByteArray> <QDir> <QFile> <QFileInfo> <QObject>
                            <QString> <QStringList> <QTimer> <functional> <memory>)
endfunction()

function(varnel_add_fuzz_targets root)
  varnel_fuzz_precompile(varnel_core)
  file(GLOB targets CONFIGURE_DEPENDS ${root}/fuzz_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${root}/*.h)
  add_custom_target(fuzz_all)
  foreach(src ${targets})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} EXCLUDE_FROM_ALL ${src} ${helpers})
    target_include_directories(${name} PRIVATE ${root} ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(${name} PRIVATE varnel_core)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${name})
  endforeach()
endfunction()
