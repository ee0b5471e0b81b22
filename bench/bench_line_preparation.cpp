// Throughput of line preparation: NC program lines to ISO bytes with comment stripping, the
// work done for every line sent.
#include "settings/control_string.h"
#include "settings/machine_profile.h"
#include "transfer/line_preparation.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <cstdio>

namespace {

// Times prepare_line over a generated NC program and prints the best throughput for two forms of
// the same text. The program is built once as byte arrays and converted to QString, then measure
// runs on views of each under one shared profile. Generation and conversion finish before any
// timer starts, so they stay out of the figures.
QList<QByteArray> make_program(int lines) {
    QList<QByteArray> program;
    program.reserve(lines + 3);
    program.append("%");
    program.append("O1234 (BRACKET - OP 10)");
    for (int i = 1; i <= lines; ++i) {
        QByteArray line = "N" + QByteArray::number(i * 5);
        // Comments fall at the end, mid-line or nowhere: i = 2 gives "N10 (CHECK CLAMP 2) Z-0.5",
        // i = 4 gives "N20 G01 X4.125 Y-4.5 F250.".
        switch (i % 4) {
        case 0:
            line += " G01 X" + QByteArray::number(i % 997) + ".125 Y-" +
                    QByteArray::number(i % 311) + ".5 F250.";
            break;
        case 1:
            line += " G02 X12.5 Y4.75 I-3.25 J0. (FINISH ARC)";
            break;
        case 2:
            line += " (CHECK CLAMP " + QByteArray::number(i) + ") Z-0.5";
            break;
        default:
            line += " G00 Z25. M09";
            break;
        }
        program.append(line);
    }
    program.append("M30");
    return program;
}

MachineProfile iso_profile() {
    MachineProfile p;
    p.PunchType = FORMAT_ISO;
    p.EOB = EOL_CRLF;
    p.SkipComments = true;
    p.StartCommentChar = QStringLiteral("(");
    p.EndCommentChar = QStringLiteral(")");
    p.StripChars = QStringLiteral("<9>");
    // Computed from StripChars and PunchType, so both must be set before this line.
    p.strip_set = translate_control_string(p.StripChars.toLatin1(), true, p.PunchType);
    return p;
}

// Best of several timed passes over the program, in MB/s of input.
template <typename Lines> double measure(const Lines& program, const MachineProfile& p) {
    // Counts UTF-16 units for string views; Latin-1 text has one per byte, so both figures share a
    // scale.
    qint64 input_bytes = 0;
    for (const auto& line : program)
        input_bytes += line.size();
    double best = 0;
    // Using the output sizes after the loop keeps the timed work from being optimized away.
    qint64 sink = 0;
    QByteArray out;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (const auto& line : program) {
            if (prepare_line(line, p, out))
                sink += out.size();
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        best = std::max(best, double(input_bytes) / 1e6 / seconds);
    }
    if (sink == 0)
        std::printf("no output\n");
    return best;
}

} // namespace

int main() {
    const MachineProfile p = iso_profile();
    const QList<QByteArray> program = make_program(200000);
    QList<QString> text;
    text.reserve(program.size());
    for (const QByteArray& line : program)
        text.append(QString::fromLatin1(line));

    // The views own nothing: program must stay alive and unchanged while they are measured.
    QList<QByteArrayView> views(program.begin(), program.end());
    std::printf("line_preparation_iso: %.1f MB/s\n", measure(views, p));
    QList<QStringView> text_views(text.begin(), text.end());
    std::printf("line_preparation_iso_editor_text: %.1f MB/s\n", measure(text_views, p));
    return 0;
}
