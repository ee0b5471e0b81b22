// The remote page's request handler with fuzzed fields: up to four requests (one a line,
// each a query or form body as a browser sends it, decoded by the real field reader) over
// a real folder, each followed by the polling timer's action. Never a crash, undefined
// behaviour or hang; the file list, a send's or receive's file and a loaded program stay
// inside the program folders; no reply shows a file outside them; every text from a
// request appears in the page only escaped.

#include "fuzz_input.h"

#include "i18n/text_table.h"
#include "remote/form_fields.h"
#include "remote/memory_remote_host.h"
#include "remote/remote_handler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

QString root() {
    return folder().path() + QStringLiteral("/root/");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

bool inside_root(const QString& path) {
    const QString clean = QDir::cleanPath(path) + u'/';
    return clean.startsWith(root());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    set_default_texts();
    const QString top = folder().path() + u'/';
    for (const char* sub : {"root/IN", "root/JOBS/DEEP", "outside"})
        QDir().mkpath(top + QLatin1String(sub));
    write(root() + QStringLiteral("IN/PART1.NC"), "%\nO1\nM30\n%\n");
    write(root() + QStringLiteral("A.NC"), "x");
    write(root() + QStringLiteral("JOBS/B.NC"), "G01 X1\n");
    write(top + QStringLiteral("outside/SECRET.NC"), "OUTSIDE-SECRET\n");
    write(top + QStringLiteral("SECRET.NC"), "OUTSIDE-SECRET\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    MemoryRemoteHost host(root());
    host.profile_.DefaultSaveDir = root() + QStringLiteral("IN/");
    host.profile_.DefaultExt = QStringLiteral(".NC");
    host.machine_list = {QStringLiteral("LATHE"), QStringLiteral("MILL1"),
                         QStringLiteral("<zz>&\"")};
    host.selected = 1;
    host.current = QStringLiteral("MILL1");
    host.sending_now = in.flag();
    host.auto_serve_on = in.flag();
    RemoteHandler handler(host);
    handler.set_reply_delay(std::chrono::milliseconds(0));

    const QList<QByteArray> requests = in.rest().split('\n');
    for (qsizetype i = 0; i < requests.size() && i < 4; ++i) {
        FormFields fields;
        fields.add(requests[i]);
        const RemoteReply reply = handler.IdHTTPServer1CommandGet(fields);
        if (handler.action_code() != 0)
            handler.InternetTimerTimer();

        FUZZ_CHECK(!reply.body.contains(QStringLiteral("OUTSIDE-SECRET")));
        if (reply.has_body && !reply.plain_text)
            FUZZ_CHECK(!reply.body.contains(QStringLiteral("<zz"), Qt::CaseInsensitive));
        FUZZ_CHECK(inside_root(host.current_folder()));
        FUZZ_CHECK(host.target.isEmpty() || inside_root(host.target));
        FUZZ_CHECK(host.loaded.isEmpty() || inside_root(host.loaded));
    }
    return 0;
}
