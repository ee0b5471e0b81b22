#pragma once

#include <QString>

struct MainState;
struct MachineProfile;
class CommPort;
class ProgramText;
class StatusView;
class Messenger;
class WindowControls;

// What every transfer engine works with: the shared state, the live profile, the port, the
// program text, the status line, messages and the window's controls. The main window (or a
// test) owns them all and hands the engines this bundle of references.
struct TransferContext {
    MainState& state;
    MachineProfile& profile;
    CommPort& comm;
    ProgramText& text;
    StatusView& status;
    Messenger& messenger;
    WindowControls& controls;
    QString data_folder;
};
