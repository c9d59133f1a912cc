#pragma once

#include "import/ImportOptions.h"

#include <QObject>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QSpinBox;

namespace quenlow {

class Procedure;

// The main window's import choices: the three groups of option buttons, the table-name and
// separator boxes and the append controls. Each click stores its whole group and applies the
// enabling rules, each keystroke stores its box; Check2 and the table selection are not stored.
class ImportOptionsControls : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QRadioButton *option1, *option2, *option3, *option4, *option5, *option6, *option7;
        QLineEdit *text2, *text3;
        QLabel *label2, *label5;
        QGroupBox* frame4;
        QListWidget* list1;
        QCheckBox* check2;
        QCheckBox* check3 = nullptr; // "Collect errors in the run report", beside "Start Importing"
        // "Separation Options" and "Create New Table Options": with them, the check boxes for fields
        // in double quotes and for Unicode columns are added to them.
        QGroupBox* frame1 = nullptr;
        QGroupBox* frame3 = nullptr;
        QCheckBox* fastLoad = nullptr; // "Fast load: send rows in batches", stored as FastLoad
        QCheckBox* ledger = nullptr;   // "Keep a load ledger in the database", stored as KeepLedger
        QSpinBox* filesAtOnce = nullptr; // "Load up to N files at a time", stored as FilesAtOnce
    };

    ImportOptionsControls(const Widgets& widgets, QObject* parent = nullptr);

    // Restores the choices from the settings store in the order Option5, Option6, Option7, Option1,
    // Option2, Option3, Option4, Text2, Text3, as lines 116 to 132 of the window's load, and then
    // Check3 on line 134 and the fast load on line 136. Selecting an option acts like a click on
    // it; a stored flag that cannot be read is reported on its line and the option keeps its state.
    // The number of files at a time comes last, on line 146: one that cannot be read is reported
    // the same way and the box keeps 1; one beyond the box's range takes its nearest end.
    void restore(Procedure& load);

    // The choices as the controls show them now.
    ImportOptions options() const;
    // Whether failures go into the run report instead of one message box each (Check3).
    bool collectErrors() const;
    // "Fields may be in double quotes (CSV)" and "Unicode text columns (NVARCHAR(MAX))"; null
    // without their frames.
    QCheckBox* quotedFieldsBox() const { return m_quoted; }
    QCheckBox* unicodeColumnsBox() const { return m_unicode; }
    QCheckBox* detectTypesBox() const { return m_detectTypes; }

private:
    void separatorClicked();
    void tableModeClicked();
    void columnNamingClicked();
    void restoreOption(QRadioButton* option, const char* key, const char* missing);
    static void storeGroup(std::initializer_list<std::pair<const char*, QRadioButton*>> group);

    Widgets m_w;
    QButtonGroup* m_separator;
    QButtonGroup* m_tableMode;
    QButtonGroup* m_columnNaming;
    QCheckBox* m_quoted = nullptr;
    QCheckBox* m_unicode = nullptr;
    QCheckBox* m_detectTypes = nullptr;
};

} // namespace quenlow
