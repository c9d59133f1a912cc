/*
 * Binds the import window's option buttons, text boxes and check boxes to stored settings: every
 * change is saved at once, restore() reads the saved values back while the window loads, and
 * options() gathers the current state for a run. The constructor ties the radio buttons into
 * exclusive groups. It routes each group's toggled signal to a click action that stores the whole
 * group and enables the controls that depend on it. It also adds the quoted-field, Unicode and
 * type-detection boxes to existing frames. The constructor must run before restore(), which relies
 * on those connections to run the click actions.
 */
#include "gui/ImportOptionsControls.h"

#include "core/ErrorReport.h"
#include "core/Settings.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>

namespace quenlow {

namespace {

// The option buttons of one group sit in different frames and layouts, so they are tied together
// explicitly; otherwise two of them could be selected at once.
QButtonGroup* Tie(QObject* parent, std::initializer_list<QRadioButton*> buttons) {
    // The group is owned by parent and is exclusive by default, so checking one of its buttons
    // unchecks the others.
    auto* group = new QButtonGroup(parent);
    for (QRadioButton* button : buttons)
        group->addButton(button);
    return group;
}

// Clears an option button even when it is the selected one of its group, which a click could
// never do: a stored False for the selected option leaves its group without a selection.
void Deselect(QRadioButton* option) {
    // Qt ignores setChecked(false) on the checked button of an exclusive group, so exclusivity is
    // lifted for the one call and then put back; a button outside any group is simply unchecked.
    QButtonGroup* group = option->group();
    if (group)
        group->setExclusive(false);
    option->setChecked(false);
    if (group)
        group->setExclusive(true);
}

} // namespace

ImportOptionsControls::ImportOptionsControls(const Widgets& widgets, QObject* parent)
    : QObject(parent), m_w(widgets) {
    m_separator = Tie(this, {m_w.option5, m_w.option6, m_w.option7});
    m_tableMode = Tie(this, {m_w.option1, m_w.option2});
    m_columnNaming = Tie(this, {m_w.option3, m_w.option4});

    // Reacting to the state change rather than to the click also serves assistive technology,
    // whose "toggle" action selects an option without a click.
    for (QRadioButton* option : {m_w.option5, m_w.option6, m_w.option7})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            // Switching the selection emits toggled(false) from the old button as well as
            // toggled(true) from the new one; acting only on true runs the click action once per
            // change.
            if (on)
                separatorClicked();
        });
    for (QRadioButton* option : {m_w.option1, m_w.option2})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                tableModeClicked();
        });
    for (QRadioButton* option : {m_w.option3, m_w.option4})
        connect(option, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                columnNamingClicked();
        });
    // Each edit is saved, including the setText calls in restore(), which write back the value
    // they have just read.
    connect(m_w.text2, &QLineEdit::textChanged, this,
            [](const QString& text) { SaveSetting(QStringLiteral("Text2"), text); });
    connect(m_w.text3, &QLineEdit::textChanged, this,
            [](const QString& text) { SaveSetting(QStringLiteral("Text3"), text); });
    // Stored like the option buttons, on every change, so assistive technology's toggle counts too.
    if (m_w.check3)
        connect(m_w.check3, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("Check3"), FlagText(on)); });

    // Both off by default: the plain reading and TEXT columns are the product's own behaviour.
    if (m_w.frame1) {
        // Parented to the frame, so the frame owns and deletes it.
        m_quoted = new QCheckBox(QStringLiteral("Fields may be in double quotes (CSV)"), m_w.frame1);
        m_quoted->setObjectName(QStringLiteral("QuotedFields"));
        m_quoted->setToolTip(QStringLiteral("A field in double quotes may hold the separator, \"\" for a quote "
                                            "and line breaks, as spreadsheets write them"));
        // count() - 1 puts the box before the frame's last item; on an empty layout that index is
        // -1, which insertWidget treats as appending.
        if (auto* layout = qobject_cast<QBoxLayout*>(m_w.frame1->layout()))
            layout->insertWidget(layout->count() - 1, m_quoted); // before the closing spacer
        else if (m_w.frame1->layout())
            m_w.frame1->layout()->addWidget(m_quoted);
        connect(m_quoted, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("QuotedFields"), FlagText(on)); });
    }
    if (m_w.frame3) {
        m_unicode = new QCheckBox(QStringLiteral("Unicode text columns (NVARCHAR(MAX))"), m_w.frame3);
        m_unicode->setObjectName(QStringLiteral("UnicodeColumns"));
        m_unicode->setToolTip(QStringLiteral("New tables keep every character, not only those of the "
                                             "database's code page"));
        // rowCount() is one past the last used row, so the box takes a new row spanning both
        // columns.
        if (auto* layout = qobject_cast<QGridLayout*>(m_w.frame3->layout()))
            layout->addWidget(m_unicode, layout->rowCount(), 0, 1, 2);
        else if (m_w.frame3->layout())
            m_w.frame3->layout()->addWidget(m_unicode);
        connect(m_unicode, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("UnicodeColumns"), FlagText(on)); });
        // Off by default: new tables get the product's text columns.
        m_detectTypes = new QCheckBox(QStringLiteral("Detect column types from the data"), m_w.frame3);
        m_detectTypes->setObjectName(QStringLiteral("DetectTypes"));
        m_detectTypes->setToolTip(QStringLiteral(
            "Each file is read once before its table is made, and every column gets the narrowest type "
            "that keeps all of its values as written: whole numbers, decimals, dates, date-times, times, "
            "or Unicode text"));
        if (auto* layout = qobject_cast<QGridLayout*>(m_w.frame3->layout()))
            layout->addWidget(m_detectTypes, layout->rowCount(), 0, 1, 2);
        else if (m_w.frame3->layout())
            m_w.frame3->layout()->addWidget(m_detectTypes);
        connect(m_detectTypes, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("DetectTypes"), FlagText(on)); });
    }
    if (m_w.fastLoad)
        connect(m_w.fastLoad, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("FastLoad"), FlagText(on)); });
    if (m_w.ledger)
        connect(m_w.ledger, &QCheckBox::toggled, this,
                [](bool on) { SaveSetting(QStringLiteral("KeepLedger"), FlagText(on)); });
    if (m_w.filesAtOnce) {
        // One at a time unless the user asks for more: files load one after another, as always.
        m_w.filesAtOnce->setRange(1, ImportOptions::kMaxFilesAtOnce);
        m_w.filesAtOnce->setValue(1);
        connect(m_w.filesAtOnce, &QSpinBox::valueChanged, this,
                [](int files) { SaveSetting(QStringLiteral("FilesAtOnce"), QString::number(files)); });
    }
}

void ImportOptionsControls::storeGroup(std::initializer_list<std::pair<const char*, QRadioButton*>> group) {
    // Every button of the group is written, checked or not, so each key restore() reads holds "1"
    // for at most one button of an exclusive group.
    for (const auto& [key, option] : group)
        SaveSetting(QLatin1String(key), FlagText(option->isChecked()));
}

void ImportOptionsControls::separatorClicked() {
    storeGroup({{"Option5", m_w.option5}, {"Option6", m_w.option6}, {"Option7", m_w.option7}});
    // The free-text separator is editable only while the third separator option is selected.
    m_w.text3->setEnabled(m_w.option7->isChecked());
}

void ImportOptionsControls::tableModeClicked() {
    storeGroup({{"Option1", m_w.option1}, {"Option2", m_w.option2}});
    // Creating a new table enables the column-naming options, the table-name pattern and the
    // new-table type boxes, and disables the existing-table list and its skip-first-line box.
    // Appending does the reverse. If neither option is checked, create is false and the append
    // controls are enabled.
    const bool create = m_w.option1->isChecked();
    for (QWidget* widget : {static_cast<QWidget*>(m_w.option3), static_cast<QWidget*>(m_w.option4),
                            static_cast<QWidget*>(m_w.label5), static_cast<QWidget*>(m_w.text2)})
        widget->setEnabled(create);
    // The added boxes are null when their frame was absent.
    for (QCheckBox* box : {m_unicode, m_detectTypes})
        if (box)
            box->setEnabled(create);
    for (QWidget* widget : {static_cast<QWidget*>(m_w.frame4), static_cast<QWidget*>(m_w.label2),
                            static_cast<QWidget*>(m_w.list1), static_cast<QWidget*>(m_w.check2)})
        widget->setEnabled(!create);
}

void ImportOptionsControls::columnNamingClicked() {
    storeGroup({{"Option3", m_w.option3}, {"Option4", m_w.option4}});
}

// missing is the value used when the key was never saved; "1" makes that option the default
// selection of its group.
void ImportOptionsControls::restoreOption(QRadioButton* option, const char* key, const char* missing) {
    const bool selected = ToFlag(GetSetting(QLatin1String(key), QLatin1String(missing)));
    if (!selected) {
        Deselect(option);
        return;
    }
    // setChecked(true) emits toggled(true), and the constructor's connection then runs the group's
    // click action.
    if (!option->isChecked()) {
        option->setChecked(true); // the state change runs the click action
        return;
    }
    // Already selected at design time: no state change, so run the click action here.
    if (option == m_w.option5 || option == m_w.option6 || option == m_w.option7)
        separatorClicked();
    else if (option == m_w.option1 || option == m_w.option2)
        tableModeClicked();
    else
        columnNamingClicked();
}

// Each group's click action stores all of its keys, so restoring one option can rewrite the keys
// of later options in the same group before they are read. For example, with "Option5" saved as
// "1", checking option5 unchecks option6 and option7 and writes "0" for both, and their own lines
// then read "0".
void ImportOptionsControls::restore(Procedure& load) {
    load.line(116, [&] { restoreOption(m_w.option5, "Option5", "1"); });
    load.line(118, [&] { restoreOption(m_w.option6, "Option6", "0"); });
    load.line(120, [&] { restoreOption(m_w.option7, "Option7", "0"); });
    load.line(122, [&] { restoreOption(m_w.option1, "Option1", "1"); });
    load.line(124, [&] { restoreOption(m_w.option2, "Option2", "0"); });
    load.line(126, [&] { restoreOption(m_w.option3, "Option3", "1"); });
    load.line(128, [&] { restoreOption(m_w.option4, "Option4", "0"); });
    load.line(130, [&] {
        // With no saved pattern, new tables are named from "NewTable[counter]".
        m_w.text2->setText(GetSetting(QStringLiteral("Text2"), QStringLiteral("NewTable[counter]")));
    });
    // The stored separator text is restored even while the free-text option is off; only its
    // enabled state follows the option.
    load.line(132, [&] { m_w.text3->setText(GetSetting(QStringLiteral("Text3"), QStringLiteral(","))); });
    // Off unless the user turned it on: by default every failure shows its own message.
    if (m_w.check3)
        load.line(134, [&] {
            // Optional controls get a load step only when they exist.
            m_w.check3->setChecked(ToFlag(GetSetting(QStringLiteral("Check3"), FlagText(false))));
        });
    if (m_quoted)
        load.line(136, [&] {
            m_quoted->setChecked(ToFlag(GetSetting(QStringLiteral("QuotedFields"), FlagText(false))));
        });
    if (m_unicode)
        load.line(138, [&] {
            m_unicode->setChecked(ToFlag(GetSetting(QStringLiteral("UnicodeColumns"), FlagText(false))));
        });
    // Off unless the user turned it on: the database holds nothing of the program's own.
    if (m_w.ledger)
        load.line(144, [&] {
            m_w.ledger->setChecked(ToFlag(GetSetting(QStringLiteral("KeepLedger"), FlagText(false))));
        });
    if (m_detectTypes)
        load.line(142, [&] {
            m_detectTypes->setChecked(ToFlag(GetSetting(QStringLiteral("DetectTypes"), FlagText(false))));
        });
    // Off unless the user turned it on: by default every row is its own statement.
    if (m_w.fastLoad)
        load.line(140, [&] {
            m_w.fastLoad->setChecked(ToFlag(GetSetting(QStringLiteral("FastLoad"), FlagText(false))));
        });
    if (m_w.filesAtOnce)
        load.line(146, [&] {
            // The stored count is read with the spin box's own bounds, 1 and kMaxFilesAtOnce, and
            // "1" when nothing was saved.
            m_w.filesAtOnce->setValue(
                ToCount(GetSetting(QStringLiteral("FilesAtOnce"), QStringLiteral("1")), 1,
                        ImportOptions::kMaxFilesAtOnce));
        });
}

bool ImportOptionsControls::collectErrors() const {
    // False when the window has no check3 box.
    return m_w.check3 && m_w.check3->isChecked();
}

ImportOptions ImportOptionsControls::options() const {
    ImportOptions options;
    // The chain ends in None when no separator option is checked, which a stored "0" for every
    // option in the group leaves after restore().
    options.separatorChoice = m_w.option5->isChecked()   ? SeparatorChoice::CommaSpace
                              : m_w.option6->isChecked() ? SeparatorChoice::Comma
                              : m_w.option7->isChecked() ? SeparatorChoice::Other
                                                         : SeparatorChoice::None;
    // The free-text separator is copied whatever separator choice is made; the choice decides
    // whether it counts.
    options.otherSeparator = m_w.text3->text();
    options.tableMode = m_w.option1->isChecked()   ? TableMode::CreateNew
                        : m_w.option2->isChecked() ? TableMode::AppendExisting
                                                   : TableMode::None;
    options.columnNaming = m_w.option3->isChecked()   ? ColumnNaming::FirstLine
                           : m_w.option4->isChecked() ? ColumnNaming::AskUser
                                                      : ColumnNaming::None;
    options.tableNamePattern = m_w.text2->text();
    // Only the first selected table is used; with nothing selected, appendTable keeps its
    // ImportOptions default.
    const QList<QListWidgetItem*> selected = m_w.list1->selectedItems();
    if (!selected.isEmpty())
        options.appendTable = selected.first()->text();
    options.skipFirstLine = m_w.check2->isChecked();
    // A box that was never added reads as off.
    options.quotedFields = m_quoted && m_quoted->isChecked();
    options.unicodeColumns = m_unicode && m_unicode->isChecked();
    options.detectTypes = m_detectTypes && m_detectTypes->isChecked();
    options.fastLoad = m_w.fastLoad && m_w.fastLoad->isChecked();
    options.keepLedger = m_w.ledger && m_w.ledger->isChecked();
    // Without the spin box, filesAtOnce keeps its ImportOptions default.
    if (m_w.filesAtOnce)
        options.filesAtOnce = m_w.filesAtOnce->value();
    return options;
}

} // namespace quenlow
