#include "transfer/direct_file_reader.h"

bool DirectFileReader::open(const QString& path) {
    close();
    file_.setFileName(path);
    return file_.open(QIODevice::ReadOnly);
}

void DirectFileReader::close() {
    if (file_.isOpen())
        file_.close();
    characters_ = 0;
    progress_mark_ = 0;
    failed_ = false;
}

bool DirectFileReader::at_end() const {
    return !file_.isOpen() || failed_ || file_.atEnd();
}

bool DirectFileReader::read_line(QByteArray& line) {
    if (at_end())
        return false;
    line = file_.readLine();
    if (line.isEmpty()) {
        // readLine gives at least the line end for every line it finds; nothing at all
        // before the end of the file means the read failed.
        failed_ = !file_.atEnd() || file_.error() != QFileDevice::NoError;
        return false;
    }
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    characters_ += line.size();
    return true;
}

bool DirectFileReader::progress_due(int step) {
    if (characters_ - progress_mark_ <= step)
        return false;
    progress_mark_ = characters_;
    return true;
}
