/*
 * Runs outside programs and scripts from the main window. build_utility_menu creates one hidden
 * File menu item per utility, load_utilities fills in the captions and shows the configured ones,
 * and BatchClick turns the chosen entry and the current files into a plan and carries it out. The
 * menu must be built before the utilities are loaded, because loading writes through the stored
 * item pointers. The setup sheet button uses no plan and builds its own start.
 */
#include "app/ui/main_window.h"

#include "browser/ui/file_list.h"
#include "core/program_launcher.h"
#include "i18n/text_table.h"
#include "settings/profile_store.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

// The "Setup Sheet" button and the File menu's own utilities: outside programs started on
// the current program file, or compiled scripts run inside.

using varnel::plan_utility;
using varnel::ProgramStart;
using varnel::UtilityContext;
using varnel::UtilityPlan;

namespace {

// Starts `start` without a shell; a program that cannot start is told on the status line.
void start_or_tell(TPunch_d& window, const ProgramStart& start) {
    if (!varnel::start_program(start.program, start.parameter_text, start.working_folder))
        window.note(QStringLiteral("Could not start ") + start.program);
}

} // namespace

void TPunch_d::build_utility_menu() {
    utility_folder = QCoreApplication::applicationDirPath();
    File1->addSeparator();
    for (int tag = 1; tag <= varnel::utility_count; ++tag) {
        QAction* item = File1->addAction(QString());
        // The tag is followed by a fixed 1, so tag 3 is named Utility31.
        item->setObjectName(QStringLiteral("Utility") + QString::number(tag) + QLatin1Char('1'));
        item->setData(tag);
        item->setVisible(false);
        // The tag is captured by value, since the loop variable is gone by the time the item is
        // triggered.
        connect(item, &QAction::triggered, this, [this, tag] { BatchClick(tag); });
        utility_items_[tag - 1] = item;
    }
    connect(SetupSheetButton, &QPushButton::clicked, this, &TPunch_d::SetupSheetButtonClick);
}

void TPunch_d::load_utilities() {
    // The file name is joined on directly, so data_folder_ has to end with a separator.
    utilities_ = varnel::read_utilities_file(data_folder_ + QStringLiteral("DNCUtilities.ini"));
    for (int tag = 1; tag <= varnel::utility_count; ++tag) {
        // Tags count from 1 and the arrays from 0, so tag 1 uses slot 0.
        const varnel::UtilityEntry& entry = utilities_[tag - 1];
        QAction* item = utility_items_[tag - 1];
        item->setText(entry.caption);
        item->setVisible(entry.configured);
    }
}

QAction* TPunch_d::utility_item(int tag) const {
    return tag >= 1 && tag <= varnel::utility_count ? utility_items_[tag - 1] : nullptr;
}

void TPunch_d::SetupSheetButtonClick() {
    if (FileList->selected_count() == 0) {
        show_message(T("T_NO_FILE_SELECTED"), QString(), MT_INFO);
        return;
    }
    const QString file = FileList->selected_path();
    if (file.isEmpty())
        return;
    const ProgramStart start =
        varnel::setup_sheet_start(profiles_->globals().BexlinPath, data_folder_, file,
                                  state_.current_machine, profiles_->profile().SetupPrint);
    // Checked up front so that a missing program gets a message box with its path; start_or_tell
    // would only put a note on the status line.
    if (!QFileInfo::exists(start.program)) {
        show_message(QStringLiteral("Bexlin not found"), start.program, MT_INFO);
        return;
    }
    start_or_tell(*this, start);
}

void TPunch_d::BatchClick(int tag) {
    if (tag < 1 || tag > varnel::utility_count)
        return;
    // plan_utility gets both the editor's file and the list selection, so the choice of step is
    // made there and the switch below only carries it out.
    UtilityContext context;
    context.editor_file = state_.current_file;
    context.selected_count = FileList->selected_count();
    context.selected_path = FileList->selected_path();
    context.program_folder = utility_folder;
    const UtilityPlan plan = plan_utility(utilities_[tag - 1], context);
    switch (plan.step) {
    case UtilityPlan::NoFile:
        show_message(T("T_NO_FILE_SELECTED"), QString(), MT_INFO);
        break;
    case UtilityPlan::NotFound:
        show_message(T("T_CANT_FIND"), plan.path, MT_INFO);
        break;
    case UtilityPlan::RunScript:
        run_utility_script(plan.path);
        break;
    case UtilityPlan::StartProgram:
        start_or_tell(*this, plan.start);
        break;
    }
}
