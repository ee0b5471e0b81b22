#pragma once

#include <QString>

class ProgramText;

// The "(LOOP n,m)" line and subprogram calls (M98 P..., M99, M30) of a send from the
// editor. One ProgramFlow lives for one send; the send engine asks it about every line it
// takes from the editor before the line is written.
struct FlowStep {
    enum Kind {
        SendLine, // write this line, then continue with next_line
        Jump,     // do not write this line; continue with next_line
        EndSend,  // the send ends (its end steps still run); show `title`/`body` if set
    } kind = SendLine;
    int next_line = 0; // 1-based
    QString title;     // message for the operator, empty for none
    QString body;
};

class ProgramFlow {
public:
    // `use_subprograms`: the profile's option; subprograms are expanded only by character.
    ProgramFlow(const ProgramText& text, bool use_subprograms, bool by_character);

    // `line` is the editor's line `current_line`; the result says what to do with it.
    FlowStep handle(const QString& line, int current_line);

private:
    struct Impl;
    const ProgramText& text_;
    bool subprograms_;
    bool by_character_;
    int loop_pass_ = -1;
    int loop_total_ = 0;
    int return_stack_[5] = {};
    int depth_ = 0;
    int last_called_ = 0;
};
