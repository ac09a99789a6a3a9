#pragma once

#include "core/Localized.h"

#include <QList>

// The text of the terms and privacy sheet: a plain-language account of what Pemo sees and does not do, the user's
// part, how data is handled, the user's rights, analytics and acceptable use, in English and Spanish.
struct TermsAndPrivacyContent {
    struct Section {
        LocalizedText title;
        LocalizedText body;
    };

    static const LocalizedText title;
    static const LocalizedText subtitle;
    // The eight sections, in the order the sheet shows them.
    static const QList<Section> &sections();
};
