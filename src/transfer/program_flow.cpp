#include "transfer/program_flow.h"

#include "core/evaluator.h"
#include "editing/program_text.h"
#include "i18n/text_table.h"
#include "transfer/number_list.h"

#include <algorithm>
#include <cmath>

namespace {

const QString loop_prefix = QStringLiteral("(LOOP ");

// Whole part of a number read from the program; a value beyond any line or program
// number is held at a bound far outside them instead of overflowing.
qint64 whole_part(double value) {
    constexpr double bound = 1e15;
    if (std::isnan(value))
        return 0;
    return qint64(std::trunc(std::clamp(value, -bound, bound)));
}

qint64 rounded(double value) {
    constexpr double bound = 1e15;
    return std::isnan(value) ? 0 : round_half_even(std::clamp(value, -bound, bound));
}

// The number of an "O" or ":" header line (leading blanks allowed), or -1 for any other
// line. Programs are numbered from 1, so -1 never matches a call.
qint64 header_number(const QString& line) {
    qsizetype first = 0;
    while (first < line.size() && line.at(first) == QLatin1Char(' '))
        ++first;
    if (first >= line.size())
        return -1;
    const QChar lead = line.at(first);
    if (lead != QLatin1Char('O') && lead != QLatin1Char(':'))
        return -1;
    return whole_part(number_after(lead, line));
}

bool is_block_of(const QString& line, qint64 number) {
    if (line.size() < 2)
        return false;
    if (line.at(0) != QLatin1Char('N') && line.at(1) != QLatin1Char('N'))
        return false;
    return rounded(number_after(QLatin1Char('N'), line)) == number;
}

bool ends_program(const QString& line) {
    return line.contains(QLatin1String("M99")) || line.contains(QLatin1String("M30"));
}

FlowStep end_send(const QString& title, const QString& body) {
    FlowStep step;
    step.kind = FlowStep::EndSend;
    step.title = title;
    step.body = body;
    return step;
}

FlowStep go_to(FlowStep::Kind kind, int line) {
    FlowStep step;
    step.kind = kind;
    step.next_line = line;
    return step;
}

QString in_line(const QString& line) {
    return T("T_IN") + QLatin1Char(' ') + line;
}

} // namespace

ProgramFlow::ProgramFlow(const ProgramText& text, bool use_subprograms, bool by_character)
    : text_(text), subprograms_(use_subprograms && by_character), by_character_(by_character),
      initial_line_count_(text.line_count()) {}

FlowStep ProgramFlow::handle(const QString& line, int current_line) {
    if (line.startsWith(loop_prefix))
        return handle_loop(line, current_line);
    if (subprograms_)
        return handle_subprograms(line, current_line);
    return go_to(FlowStep::SendLine, current_line + 1);
}

FlowStep ProgramFlow::handle_loop(const QString& line, int current_line) {
    // The pass counter starts at -1 and the first visit only sets the total, so a total m
    // sends the block m + 1 times; a negative total ends at the first check (twice in all)
    // and a total of 0 never ends: the operator stops it.
    if (loop_total_ != 0 && loop_pass_ >= loop_total_ - 2) {
        loop_pass_ = -1;
        loop_total_ = 0;
        return go_to(FlowStep::Jump, current_line + 1);
    }
    if (loop_total_ > 0)
        ++loop_pass_;

    QString list_text = line;
    const qsizetype close = list_text.indexOf(QLatin1Char(')'));
    if (close >= 0)
        list_text.remove(close, 1);
    list_text = list_text.mid(loop_prefix.size());
    const QList<double> fields = read_number_list(list_text);
    const qint64 block = whole_part(fields.value(0));
    loop_total_ = whole_part(fields.value(1));

    const int target = find_block(block);
    if (target > 0)
        return go_to(FlowStep::Jump, target);

    const QString not_found =
        T("T_BLOCK") + QLatin1Char(' ') + list_text + QLatin1Char(' ') + T("T_NOT_FOUND");
    // By character the message has always been one text over two lines; by line the
    // place is the message's second text.
    if (by_character_)
        return end_send(not_found + QStringLiteral("\r\n") + in_line(line), QString());
    return end_send(not_found, in_line(line));
}

FlowStep ProgramFlow::handle_subprograms(const QString& line, int current_line) {
    int current = current_line;
    // The M30 line itself still goes out; the send ends after it.
    if (line.contains(QLatin1String("M30")))
        current = past_end();

    const qint64 called =
        line.contains(QLatin1String("M98")) ? whole_part(number_after(QLatin1Char('P'), line)) : 0;
    if (called > 0) {
        const int header = find_header(called);
        if (header == 0) {
            FlowStep step =
                end_send(T("T_SUBPROGRAM") + QLatin1Char(' ') + QString::number(called) +
                             QLatin1Char(' ') + T("T_NOT_FOUND"),
                         in_line(line));
            step.cancelled = true;
            return step;
        }
        // A deeper call has nowhere to keep its return point (a subprogram calling itself
        // ends here); it is reported like a return that cannot be made.
        if (depth_ >= max_depth)
            return end_send(T("T_CANT_RETURN_FROM_SUBPROGRAM") + QLatin1Char(' ') +
                                QString::number(called),
                            in_line(line));
        return_stack_[depth_++] = current;
        last_called_ = called;
        return go_to(FlowStep::Jump, header + 1);
    }

    if (line.contains(QLatin1String("M99"))) {
        if (depth_ == 0)
            return end_send(T("T_CANT_RETURN_FROM_SUBPROGRAM") + QLatin1Char(' ') +
                                QString::number(last_called_),
                            in_line(line));
        return go_to(FlowStep::Jump, return_stack_[--depth_] + 1);
    }

    return go_to(FlowStep::SendLine, current + 1);
}

// The block search never looks at the program's last line, and it ends with the main
// program (the first line with M99 or M30), so a loop never jumps into a subprogram.
int ProgramFlow::find_block(qint64 number) const {
    const int last = text_.line_count();
    for (int n = 1; n < last; ++n) {
        const QString line = text_.line(n);
        if (is_block_of(line, number))
            return n;
        if (ends_program(line))
            break;
    }
    return 0;
}

int ProgramFlow::find_header(qint64 number) {
    const int count = text_.line_count();
    for (int n = 1; n <= count; ++n) {
        if (n > 1 && between_lines)
            between_lines();
        if (header_number(text_.line(n)) == number)
            return n;
    }
    return 0;
}

// Past the last line of the program as it was when the send started, or as it is now if
// lines were added since.
int ProgramFlow::past_end() const {
    return std::max(initial_line_count_, text_.line_count()) + 1;
}
