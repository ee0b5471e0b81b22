#pragma once

#include <QString>

struct MachineProfile;

// The numeric fields of the configuration as the operator typed them. They are read with
// the arithmetic evaluator, so "2*5" means 10; a text that cannot be evaluated counts as 0.
struct ProfileFieldTexts {
    QString CommPort;
    QString PunchWait;
    QString RenumberStart;
    QString RenumberIncrement;
    QString AutoReceiveSeconds;
};

// Puts the evaluated texts into the profile with the corrections of saving: port kept if
// 1..255 else 1, character delay clamped to 0..100, the renumber values as below, seconds
// 0..30 else 0. The first four are rounded (halves to even), the seconds truncated.
void apply_field_texts(const ProfileFieldTexts& texts, MachineProfile& profile);

// The renumber fields as the renumber takes them, at once as they are typed: the start
// 0..1000 (above is 1000, below 0 is 0), the increment 0..100 (above is 100, below 0 is 5;
// 0 removes block numbers). An empty field reads as 5, so a cleared field never removes
// every block number by surprise.
int renumber_start_from_text(const QString& text);
int renumber_increment_from_text(const QString& text);

// What the fields show for a profile (after saving: the corrected values).
ProfileFieldTexts field_texts_of(const MachineProfile& profile);
