#pragma once

// The main window's control states and buttons as the engines use them. The main window
// implements it; tests and headless mode use MemoryWindowControls.
class WindowControls {
public:
    virtual ~WindowControls() = default;
    virtual void enable_buttons() = 0;                  // idle state of the controls
    virtual void disable_buttons() = 0;                 // busy state; Clear/Cancel stays enabled
    virtual void set_clear_button(int button_type) = 0; // 1 "Clear", else "Cancel"
    virtual void stop_button() = 0;
    virtual void clear_cancel_action() = 0; // what the Clear/Cancel button does
    virtual bool select_start() const = 0;  // the "Select Start" tick
};

class MemoryWindowControls : public WindowControls {
public:
    void enable_buttons() override {
        ++enabled;
        busy = false;
    }
    void disable_buttons() override { busy = true; }
    void set_clear_button(int t) override { clear_button_type = t; }
    void stop_button() override { ++stops; }
    void clear_cancel_action() override { ++clear_cancels; }
    bool select_start() const override { return select_start_on; }

    int enabled = 0;
    bool busy = false;
    int clear_button_type = 1;
    int stops = 0;
    int clear_cancels = 0;
    bool select_start_on = false;
};
