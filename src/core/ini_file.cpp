#include "core/ini_file.h"

#include "core/file_writing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

bool same_name(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decimal integer with an optional sign; blanks around it are already gone.
bool parse_decimal(const QString& text, int* out) {
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

// True when `bytes` hold a byte above 0x7F and decode as UTF-8 without error, so that the
// reader takes them as UTF-8.
bool reads_as_utf8(const QByteArray& bytes) {
    const bool high = std::any_of(bytes.begin(), bytes.end(),
                                  [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
    if (!high)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result is turned into a string.
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

IniFile::Line IniFile::parse_line(const QString& text, const QString& eol) {
    Line line;
    line.text = text;
    line.eol = eol;
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    if (t.startsWith(QLatin1Char('['))) {
        // The name runs to the last "]", so a name may itself hold a "]".
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Line::Section;
            line.section = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq > 0) {
        line.key = t.left(eq).trimmed();
        if (!line.key.isEmpty())
            line.kind = Line::Key;
    }
    return line;
}

IniFile IniFile::from_bytes(const QByteArray& data) {
    IniFile ini;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (utf8.hasError()) {
        ini.latin1_ = true;
        text = QString::fromLatin1(data);
    } else {
        ini.bom_ = data.startsWith(kUtf8Bom); // the decoder has already dropped it
    }

    bool eol_seen = false;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype nl = text.indexOf(QLatin1Char('\n'), start);
        if (nl < 0) {
            ini.lines_.append(parse_line(text.mid(start), QString()));
            break;
        }
        qsizetype end = nl;
        QString eol = QStringLiteral("\n");
        if (end > start && text.at(end - 1) == QLatin1Char('\r')) {
            --end;
            eol = QStringLiteral("\r\n");
        }
        if (!eol_seen) {
            ini.eol_ = eol;
            eol_seen = true;
        }
        ini.lines_.append(parse_line(text.mid(start, end - start), eol));
        start = nl + 1;
    }
    return ini;
}

IniFile IniFile::load(const QString& path, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(native(path), why);
        return IniFile();
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("the file does not exist"));
    if (info.isDir())
        return fail(QStringLiteral("it is a folder, not a file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    // A read error part-way still gives whatever came before it.
    const QByteArray data = file.readAll();
    if (error)
        error->clear();
    return from_bytes(data);
}

qsizetype IniFile::find_section(const QString& section) const {
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == Line::Section && same_name(lines_[i].section, section))
            return i;
    }
    return -1;
}

qsizetype IniFile::section_end(qsizetype header) const {
    qsizetype i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Section)
        ++i;
    return i;
}

qsizetype IniFile::find_key(qsizetype header, const QString& key) const {
    const qsizetype end = section_end(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Key && same_name(lines_[i].key, key))
            return i;
    }
    return -1;
}

QStringList IniFile::sections() const {
    QStringList out;
    for (const Line& line : lines_) {
        if (line.kind == Line::Section && !out.contains(line.section, Qt::CaseInsensitive))
            out.append(line.section);
    }
    return out;
}

bool IniFile::has_section(const QString& section) const {
    return find_section(section) >= 0;
}

QStringList IniFile::keys(const QString& section) const {
    QStringList out;
    const qsizetype header = find_section(section);
    if (header < 0)
        return out;
    const qsizetype end = section_end(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = lines_[i];
        if (line.kind == Line::Key && !out.contains(line.key, Qt::CaseInsensitive))
            out.append(line.key);
    }
    return out;
}

bool IniFile::has_key(const QString& section, const QString& key) const {
    const qsizetype header = find_section(section);
    return header >= 0 && find_key(header, key) >= 0;
}

QString IniFile::value(const QString& section, const QString& key,
                       const QString& default_value) const {
    const qsizetype header = find_section(section);
    const qsizetype at = header < 0 ? -1 : find_key(header, key);
    if (at < 0)
        return default_value;
    const QString& text = lines_[at].text;
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

int IniFile::int_value(const QString& section, const QString& key, int default_value) const {
    int v = default_value;
    parse_decimal(value(section, key), &v);
    return v;
}

bool IniFile::bool_value(const QString& section, const QString& key, bool default_value) const {
    int v = 0;
    if (!parse_decimal(value(section, key), &v))
        return default_value;
    return v != 0;
}

void IniFile::insert_line(qsizetype at, const QString& text) {
    // A new last line keeps the file's "no line end at the end" if it had one; the line
    // before it then needs a line end of its own.
    QString eol = eol_;
    if (at > 0 && lines_[at - 1].eol.isEmpty()) {
        lines_[at - 1].eol = eol_;
        eol.clear();
    }
    lines_.insert(at, parse_line(text, eol));
}

void IniFile::set_value(const QString& section, const QString& key, const QString& value) {
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));

    qsizetype header = find_section(section);
    if (header < 0) {
        if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty())
            insert_line(lines_.size(), QString());
        insert_line(lines_.size(), QLatin1Char('[') + section + QLatin1Char(']'));
        insert_line(lines_.size(), key + QLatin1Char('=') + v);
        return;
    }
    const qsizetype at = find_key(header, key);
    if (at >= 0) {
        // Keep the key as spelled and the blanks around "=", replace only the value.
        Line& line = lines_[at];
        qsizetype cut = line.text.indexOf(QLatin1Char('=')) + 1;
        while (cut < line.text.size() &&
               (line.text.at(cut) == QLatin1Char(' ') || line.text.at(cut) == QLatin1Char('\t')))
            ++cut;
        line.text = line.text.left(cut) + v;
        return;
    }
    const qsizetype end = section_end(header);
    qsizetype after = header;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (lines_[i].kind == Line::Key)
            after = i;
    }
    insert_line(after + 1, key + QLatin1Char('=') + v);
}

void IniFile::set_int(const QString& section, const QString& key, int value) {
    set_value(section, key, QString::number(value));
}

void IniFile::set_bool(const QString& section, const QString& key, bool value) {
    set_value(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniFile::remove_key(const QString& section, const QString& key) {
    const qsizetype header = find_section(section);
    const qsizetype at = header < 0 ? -1 : find_key(header, key);
    if (at < 0)
        return;
    if (at == lines_.size() - 1 && at > 0)
        lines_[at - 1].eol = lines_[at].eol;
    lines_.removeAt(at);
}

void IniFile::erase_section(const QString& section) {
    for (qsizetype header = find_section(section); header >= 0; header = find_section(section)) {
        const qsizetype end = section_end(header);
        if (end == lines_.size() && header > 0)
            lines_[header - 1].eol = lines_[end - 1].eol;
        lines_.remove(header, end - header);
    }
}

void IniFile::add_section(const QString& section) {
    if (has_section(section))
        return;
    if (!lines_.isEmpty() && !lines_.last().text.trimmed().isEmpty())
        insert_line(lines_.size(), QString());
    insert_line(lines_.size(), QLatin1Char('[') + section + QLatin1Char(']'));
}

bool IniFile::rename_section(const QString& old_name, const QString& new_name) {
    bool found = false;
    for (Line& line : lines_) {
        if (line.kind == Line::Section && same_name(line.section, old_name)) {
            line = parse_line(QLatin1Char('[') + new_name + QLatin1Char(']'), line.eol);
            found = true;
        }
    }
    return found;
}

void IniFile::reorder_sections(const QStringList& order) {
    // A block is one section: the comment lines directly above its header (its notes),
    // the header, and what follows up to the next block's notes. Blank lines stay with the
    // block above them, so a note separated from a header by a blank line is not moved.
    struct Block {
        QString name;
        QList<Line> lines;
    };
    auto is_comment = [](const Line& l) {
        return l.kind == Line::Other && l.text.trimmed().startsWith(QLatin1Char(';'));
    };
    QList<qsizetype> starts; // first line of each block
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Section)
            continue;
        qsizetype start = i;
        const qsizetype floor = starts.isEmpty() ? 0 : starts.last() + 1;
        while (start > floor && is_comment(lines_[start - 1]))
            --start;
        starts.append(start);
    }
    if (starts.isEmpty())
        return;
    const QList<Line> preamble = lines_.mid(0, starts.first());
    QList<Block> blocks;
    for (qsizetype b = 0; b < starts.size(); ++b) {
        const qsizetype end = b + 1 < starts.size() ? starts[b + 1] : lines_.size();
        Block block{QString(), lines_.mid(starts[b], end - starts[b])};
        for (const Line& l : block.lines)
            if (l.kind == Line::Section) {
                block.name = l.section;
                break;
            }
        blocks.append(block);
    }

    QList<Block> sorted;
    auto take = [&](const QString& name) {
        // Every block of that name, in file order, so the first still wins on reading.
        for (qsizetype b = 0; b < blocks.size();) {
            if (same_name(blocks[b].name, name))
                sorted.append(blocks.takeAt(b));
            else
                ++b;
        }
    };
    for (const QString& name : order)
        take(name);
    sorted.append(blocks);

    lines_ = preamble;
    for (const Block& block : sorted) {
        // The block that was last may end without a line end.
        if (!lines_.isEmpty() && lines_.last().eol.isEmpty())
            lines_.last().eol = eol_;
        lines_.append(block.lines);
    }
}

QByteArray IniFile::to_bytes() const {
    QString text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.eol;
    }
    bool fits_latin1 = true;
    if (latin1_) {
        for (QChar c : text) {
            if (c.unicode() > 0xFF) {
                fits_latin1 = false;
                break;
            }
        }
    }
    // Latin-1 as read, unless a new value needs more than Latin-1 can carry, or the bytes
    // would read back as UTF-8: when an edit removed the last byte that made the file
    // invalid UTF-8, Latin-1 pairs such as "\xC3\xA9" would turn into other characters on
    // the next read.
    if (latin1_ && fits_latin1) {
        QByteArray out = text.toLatin1();
        if (!reads_as_utf8(out))
            return out;
    }
    QByteArray out = text.toUtf8();
    // A text that begins with the byte-order mark as a character keeps it behind a BOM,
    // which the reader drops.
    if (bom_ || text.startsWith(QChar(0xFEFF)))
        out.prepend(kUtf8Bom);
    return out;
}

bool IniFile::save(const QString& path, QString* error) const {
    auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(native(path), why);
        return false;
    };
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("it is a folder, not a file"));
    // A crash or a full disk never leaves half a file: the old one stays until the new one
    // is whole.
    const QString why = save_file_atomically(path, to_bytes());
    if (!why.isEmpty())
        return fail(why);
    if (error)
        error->clear();
    return true;
}

bool write_profile_string(const QString& path, const QString& section, const QString& key,
                          const QString& value, QString* error) {
    IniFile ini;
    if (QFileInfo::exists(path)) {
        QString read_error;
        ini = IniFile::load(path, &read_error);
        if (!read_error.isEmpty()) {
            if (error)
                *error = read_error;
            return false;
        }
    }
    ini.set_value(section, key, value);
    return ini.save(path, error);
}
