#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <vector>

// The file list's name filter: "*" patterns separated by ";" ("*.NC;*.TAP"), each matched
// against the whole name without regard to case ("*" any run of characters, "?" one). A
// pattern of only those is matched on a key prepared once per name (key_of), which keeps a
// keystroke in the filter box quick on a folder of tens of thousands of programs; a pattern
// with character sets ("[0-9]") goes through a regular expression.
class NameFilter {
public:
    NameFilter() = default;
    explicit NameFilter(const QString& patterns);

    // No pattern: every name passes.
    bool passes_all() const { return globs_.empty() && regexes_.empty(); }
    // `key` is key_of(name).
    bool matches(const QString& name, QStringView key) const;
    static QString key_of(const QString& name) { return name.toCaseFolded(); }

private:
    std::vector<QString> globs_; // case folded
    std::vector<QRegularExpression> regexes_;
};
