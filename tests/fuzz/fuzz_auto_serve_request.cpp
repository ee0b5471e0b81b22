// Auto Serve request recognition and naming, under any commands and extension a settings
// file can hold and any text a machine can send: the file a request names is always inside
// the folder it belongs to (read folder for a get, save folder for a save and an Auto Save
// command, the data folder for the log); a name that would leave it is refused and named.

#include "fuzz_profile.h"

#include "editing/program_text.h"
#include "transfer/auto_serve_names.h"
#include "transfer/auto_serve_requests.h"

#include <QDir>

#include <cstdlib>

namespace {

// The folders do not exist: nothing here touches the disk.
const QString kRead = QStringLiteral("/nonexistent/varnel-fuzz/nc/");
const QString kSave = QStringLiteral("/nonexistent/varnel-fuzz/nc/in/");
const QString kData = QStringLiteral("/nonexistent/varnel-fuzz/data/");

bool inside(const QString& path, const QString& folder) {
    const QString clean = QDir::cleanPath(path);
    const QString base = QDir::cleanPath(folder);
    return clean.startsWith(base + u'/') || clean == base;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const MachineProfile profile = fuzzed_profile(in, kRead, kSave, kData);
    MemoryProgramText text;
    text.set_text(QString::fromUtf8(in.rest()));

    const ServeRequest r = recognise_request(text, profile, kData);
    FUZZ_CHECK(r.action >= SERVE_WAIT && r.action <= SERVE_RESET);
    FUZZ_CHECK(r.target.isEmpty() || r.refused.isEmpty());
    if (!r.target.isEmpty()) {
        FUZZ_CHECK(r.action == SERVE_SEND || r.action == SERVE_RECEIVE);
        FUZZ_CHECK(inside(r.target, r.action == SERVE_RECEIVE ? kSave : kRead) ||
                   r.target == kData + QStringLiteral("log.nc"));
    }
    if (!r.refused.isEmpty())
        FUZZ_CHECK(leaves_folder(r.refused));

    for (int n = 1; n <= text.line_count(); ++n) {
        QString refused;
        const std::optional<QString> name = auto_save_name(text.line(n), profile, &refused);
        if (name)
            FUZZ_CHECK(inside(*name, kSave) && refused.isEmpty());
        else if (!refused.isEmpty())
            FUZZ_CHECK(leaves_folder(refused));
    }
    return 0;
}
