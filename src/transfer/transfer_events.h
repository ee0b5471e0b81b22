#pragma once

#include <QString>
#include <functional>

struct TransferContext;
class SoundPlayer;

// The five notifications of a transfer: a status text and, when the profile asks for it,
// a sound. finished_sending and waiting_for_remote_start also change the transfer flags.
class TransferEvents {
public:
    TransferEvents(TransferContext& ctx, SoundPlayer& sounds);

    void start_sending();
    void waiting_for_remote_start();
    void finished_sending();
    void start_receiving(const QString& text);
    void finished_receiving();

    // Under Auto Serve the end of a send asks for the reset (action 3), so that the server
    // waits for the machine's next request. Set by Auto Serve; unset, nothing happens.
    std::function<void(int action)> dispatch_auto_serve;
    // By-line sends: the end of a send stops the send-loop timer. Set by the send engine.
    std::function<void()> stop_loop_timer;
    // Told after every end of a send and of a receive (the automation events).
    std::function<void()> after_send;
    std::function<void()> after_receive;
    // Told when a send (true) or a receive (false) starts to move data: the window's
    // progress bar follows it from there.
    std::function<void(bool sending)> started;

private:
    // Plays `wave` when the profile has sounds on and the setting names a file.
    void play(const QString& wave);

    TransferContext& ctx_;
    SoundPlayer& sounds_;
};
