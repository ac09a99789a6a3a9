#pragma once

#include <QString>

// Length as the user perceives it: extended grapheme clusters, so an emoji with a variation selector or a flag
// made of two regional indicators counts as one.
qsizetype graphemeCount(const QString &text);
