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
// 1..255 else 1, character delay clamped to 0..100, renumber values 1..100 else 5, seconds
// 0..30 else 0. The first four are rounded (halves to even), the seconds truncated.
void apply_field_texts(const ProfileFieldTexts& texts, MachineProfile& profile);

// What the fields show for a profile (after saving: the corrected values).
ProfileFieldTexts field_texts_of(const MachineProfile& profile);
