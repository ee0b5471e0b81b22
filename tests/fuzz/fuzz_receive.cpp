// The receive character handler under any profile a settings file can hold, fed any byte
// stream in pieces as a port delivers it, with and without Auto Serve: never a crash,
// undefined behaviour or hang; every completed line is one line of the editor; the engine
// is ready for the next receive afterwards.

#include "fuzz_profile.h"

#include "i18n/text_table.h"
#include "transfer/receive_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString sub(const char* name) {
    return folder().path() + u'/' + QLatin1String(name) + u'/';
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    set_default_texts();
    for (const char* name : {"NC", "IN", "data"})
        QDir().mkpath(sub(name));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int runs = 0;
    if (++runs % 512 == 0) {
        // Saved programs pile up; start again with empty folders now and then.
        QDir(sub("IN")).removeRecursively();
        QDir().mkpath(sub("IN"));
    }
    FuzzInput in(data, size);
    ReceiveRig rig(sub("data"));
    rig.profile = fuzzed_profile(in, sub("NC"), sub("IN"), sub("data"));
    const int pieces = 1 + in.pick(4);
    const bool finish_between = in.flag();
    const QByteArray stream = in.rest();

    if (rig.profile.AutoServe) {
        rig.serve->set_auto_serve(true);
        rig.serve->wait_for_command();
    } else {
        rig.receive->ReceiveButtonClick();
    }
    const qsizetype step = stream.size() / pieces + 1;
    for (qsizetype at = 0; at < stream.size(); at += step) {
        const qsizetype sends = rig.sent_texts.size();
        rig.machine_sends(stream.mid(at, step));
        if (finish_between || at + step >= stream.size())
            rig.finish_now();
        if (rig.sent_texts.size() > sends)
            rig.events->finished_sending();
        QCoreApplication::processEvents();
    }
    for (int n = 1; n <= rig.text.line_count(); ++n)
        FUZZ_CHECK(!rig.text.line(n).contains(u'\n'));
    // Stop, then a new receive starts from a clean line.
    rig.receive->stop_timers(false);
    rig.receive->ReceiveButtonClick();
    FUZZ_CHECK(rig.receive->state().line.isEmpty());
    return 0;
}
