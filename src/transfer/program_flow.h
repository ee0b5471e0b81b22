#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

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
    // EndSend only: the send is to be reported as cancelled, as if the operator had
    // stopped it (the engine sets its stop request). Set when a called subprogram is
    // missing.
    bool cancelled = false;
};

class ProgramFlow {
public:
    // Depth of the subprogram return stack; a deeper call ends the send.
    static constexpr int max_depth = 5;

    // `use_subprograms`: the profile's option; subprograms are expanded only by character.
    ProgramFlow(const ProgramText& text, bool use_subprograms, bool by_character);

    // `line` is the editor's line `current_line`; the result says what to do with it.
    FlowStep handle(const QString& line, int current_line);

    // Called between the lines of a subprogram header search, which may cover the whole
    // program, so that the engine can keep the window alive. Optional.
    std::function<void()> between_lines;

    qint64 loop_pass() const { return loop_pass_; }
    qint64 loop_total() const { return loop_total_; }
    int depth() const { return depth_; }
    qint64 last_called() const { return last_called_; }

private:
    FlowStep handle_loop(const QString& line, int current_line);
    FlowStep handle_subprograms(const QString& line, int current_line);
    int find_block(qint64 number) const;
    int find_header(qint64 number);
    int past_end() const;

    const ProgramText& text_;
    bool subprograms_;
    bool by_character_;
    int initial_line_count_;
    qint64 loop_pass_ = -1;
    qint64 loop_total_ = 0;
    int return_stack_[max_depth] = {};
    int depth_ = 0;
    qint64 last_called_ = 0;
};
