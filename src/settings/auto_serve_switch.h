#pragma once

struct MachineProfile;
struct MainState;
class Messenger;

// The Auto Serve switch. A server that answers machines on its own and a remote control
// that drives the same port cannot both run: while the remote control is on, switching
// Auto Serve on is refused with a message, and Auto Serve and Wait for Signal both go off.
// Otherwise the flag and the profile's tick follow `on`, and switching on also turns Wait
// for Signal on (the answer to a request must wait for the machine's XON). Returns whether
// Auto Serve is now on.
bool switch_auto_serve(bool on, bool remote_on, MainState& state, MachineProfile& profile,
                       Messenger& messenger);
