#pragma once

// The names other programs use to reach Varnel on the session bus, and the names under
// which Varnel looks for the external NC editor. Other programs rely on them: extend,
// never rename.
namespace automation_names {

inline constexpr const char* service = "org.varnel.Varnel";
inline constexpr const char* varnelx_path = "/Varnelx";
inline constexpr const char* varnelx_interface = "org.varnel.IVarnelx";
inline constexpr const char* varnele_path = "/VarnelE";
inline constexpr const char* varnele_interface = "org.varnel.IVarnelE";
inline constexpr const char* varnele_events_interface = "org.varnel.IVarnelEEvents";
// What other programs used to send to the window as messages (load a file, which machine).
inline constexpr const char* messages_path = "/Messages";
inline constexpr const char* messages_interface = "org.varnel.Messages";

// Errors of the automation members.
inline constexpr const char* error_file = "org.varnel.Varnel.Error.File";
inline constexpr const char* error_argument = "org.varnel.Varnel.Error.InvalidArgument";
inline constexpr const char* error_not_available = "org.varnel.Varnel.Error.NotAvailable";

// The external NC editor, which Varnel calls as a client.
inline constexpr const char* editor_service = "org.varnel.Corvid";
inline constexpr const char* editor_path = "/Corvidx";
inline constexpr const char* editor_interface = "org.varnel.ICorvidx";

} // namespace automation_names
