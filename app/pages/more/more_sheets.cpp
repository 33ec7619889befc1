/*
 * Presents the two bottom sheets and turns a tap on a row into an answer. A builder function fills
 * the sheet and connects its rows; a click marks the row and pops the sheet with a value, which
 * resumes the waiting coroutine. The mode sheet just reports the choice, while the language sheet
 * applies it on the spot.
 */
#include "app/pages/more/more_sheets.h"

#include "app/widgets/bottom_sheet.h"
#include "app_assets/app_locale.h"
#include "app_assets/s.h"

namespace {
// The builders live outside the coroutines: GCC cannot carry string literals' arrays into a
// coroutine frame.
BottomSheetMixin::Builder modeSheet(bool smart) {
    // Texts are fetched once and captured by copy, so the builder can run after this function has
    // returned.
    const S s = S::current();
    return [s, smart](BottomSheet* sheet) {
        sheet->setObjectName(QStringLiteral("modeSheet"));
        sheet->setTitle(s.agent_model());
        const std::pair<bool, SheetOption*> rows[] = {
            {true, sheet->addOption(s.smart_mode(), s.smart_model_desc(), smart)},
            {false, sheet->addOption(s.global_mode(), s.global_model_desc(), !smart)},
        };
        for (const auto& entry : rows) {
            SheetOption* row = entry.second;
            const bool value = entry.first;
            QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet, row, value] {
                // Marks are moved by hand so that exactly the tapped row is ticked as the sheet
                // closes.
                for (SheetOption* other : sheet->options()) other->setMarked(other == row);
                sheet->pop(value);
            });
        }
    };
}

BottomSheetMixin::Builder languageSheet(LangType current) {
    return [current](BottomSheet* sheet) {
        sheet->setObjectName(QStringLiteral("languageSheet"));
        sheet->setTitle(S::current().systemLanguage());
        // Each language is named in itself, whatever the interface speaks now.
        const std::pair<LangType, SheetOption*> rows[] = {
            {LangType::zhCN, sheet->addOption(QStringLiteral("简体中文"), QString(), current == LangType::zhCN)},
            {LangType::en, sheet->addOption(QStringLiteral("English"), QString(), current == LangType::en)},
        };
        for (const auto& entry : rows) {
            SheetOption* row = entry.second;
            const LangType lang = entry.first;
            QObject::connect(row, &QAbstractButton::clicked, sheet, [sheet, row, lang] {
                // Has to precede the title update, which reads S::current() again to show the
                // title in the chosen language.
                ContextAssetExtension::saveLang(sheet, lang);
                for (SheetOption* other : sheet->options()) other->setMarked(other == row);
                sheet->setTitle(S::current().systemLanguage());
                sheet->pop(QVariant::fromValue(int(lang)));
            });
        }
    };
}
}  // namespace

QCoro::Task<std::optional<bool>> MoreSheets::presentModeSheet(bool smart) {
    const auto answer = co_await BottomSheetMixin::presentBottomSheet(modeSheet(smart));
    // No answer, or one that is not convertible to bool, becomes none, so switchMode() leaves the
    // mode alone.
    if (!answer || !answer->canConvert<bool>()) co_return std::nullopt;
    co_return answer->toBool();
}

QCoro::Task<void> MoreSheets::presentLanguageSheet(LangType current) {
    // The popped language number is dropped, because the row's click has already applied the
    // language.
    co_await BottomSheetMixin::presentBottomSheet(languageSheet(current));
}
