/*
 * Builds the header row: a title block that takes the spare width, then five tool buttons. Open,
 * statistics and export emit command center signals, so they act only while a sink is connected;
 * save and edit call the store directly. Each store change reruns refresh, which sets every text,
 * badge, tooltip and button state from the store. No widget keeps anything beyond what the last
 * refresh set.
 */
#include "tables_header_view.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "csv_document_store.hpp"
#include "shell_text.hpp"
#include "table_tool_button.hpp"
#include "tables_commands.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

namespace {

constexpr int badgeHorizontalInset = 7;
constexpr int badgeVerticalInset = 2;
constexpr qreal badgeRadius = 5;
// The badge's background while editing: the accent, faint.
constexpr qreal badgeTintAlpha = 0.14;
// The encoding badge's outline: the tertiary ink, faint.
constexpr qreal badgeOutlineAlpha = 0.45;

// This matches ShellText's ink signature but ignores the palette, so the accent stays the same
// under any palette.
QColor accentInk(const QPalette&) {
    return TarnixTheme::accent();
}

// The badge: its text with room around it for its background while editing.
class Badge : public ShellText {
  public:
    using ShellText::ShellText;
    // Making the minimum equal the full hint, margins included, means a layout never squeezes the
    // badge into eliding.
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool filled = false;

  protected:
    void paintEvent(QPaintEvent* event) override {
        // With empty text the tint is skipped, so no blank pill is drawn.
        if (filled && !text().isEmpty()) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            QColor tint = TarnixTheme::accent();
            tint.setAlphaF(static_cast<float>(badgeTintAlpha));
            QPainterPath shape;
            // The tint covers the whole rect, margins included, so it reaches 7 px beyond the text
            // on each side and 2 px above and below.
            shape.addRoundedRect(QRectF(rect()), badgeRadius, badgeRadius);
            painter.fillPath(shape, tint);
        }
        ShellText::paintEvent(event);
    }
};

// The encoding badge: its text in a thin rounded outline, so it reads as a label of the file
// rather than as part of its name.
class OutlinedBadge : public ShellText {
  public:
    using ShellText::ShellText;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor line = TarnixTheme::tertiary(palette());
        line.setAlphaF(static_cast<float>(badgeOutlineAlpha));
        painter.setPen(QPen(line, 1));
        // The half-pixel inset centres the 1-pixel pen on pixel rows, so the outline is not
        // clipped at the widget's edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), badgeRadius,
                                badgeRadius);
        // Qt allows one active painter per widget, so this one ends before ShellText's paintEvent
        // opens its own.
        painter.end();
        ShellText::paintEvent(event);
    }
};

// What the encoding badge says: the encoding the table reads when it is not UTF-8, or the UTF-16
// the file was converted from; nothing for UTF-8.
QString encodingLabel(const CsvDocumentStore& s) {
    // A detected UTF-16 encoding outranks the read encoding. A file detected as "utf-16le" shows
    // "UTF-16 LE" whatever the read encoding is set to.
    if (s.detectedEncoding() == QLatin1String("utf-16le")) return QStringLiteral("UTF-16 LE");
    if (s.detectedEncoding() == QLatin1String("utf-16be")) return QStringLiteral("UTF-16 BE");
    if (s.encoding() == QLatin1String("windows-1252")) return QStringLiteral("Windows-1252");
    return {};
}

}  // namespace

TablesHeaderView::TablesHeaderView(CsvDocumentStore* store, TablesCommandCenter* commands,
                                   QWidget* parent)
    : QWidget(parent), store_(store) {
    auto* row = new QHBoxLayout(this);
    row->setSpacing(14);
    row->setContentsMargins(22, 14, 22, 14);

    titleBlock_ = new QWidget(this);
    auto* block = new QVBoxLayout(titleBlock_);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    title_ = new ShellText(TarnixTheme::font(15, QFont::Medium), &TarnixTheme::text, titleBlock_);
    title_->setAccessibleName(QStringLiteral("Document"));
    auto* badge = new Badge(TarnixTheme::font(11, QFont::Medium), &accentInk, titleBlock_);
    // The margins give the tint room around the text, and sizeHint includes them.
    badge->setContentsMargins(badgeHorizontalInset, badgeVerticalInset, badgeHorizontalInset,
                              badgeVerticalInset);
    badge_ = badge;
    badge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    encodingBadge_ = new OutlinedBadge(TarnixTheme::font(11), &TarnixTheme::tertiary, titleBlock_);
    encodingBadge_->setContentsMargins(badgeHorizontalInset, badgeVerticalInset,
                                       badgeHorizontalInset, badgeVerticalInset);
    encodingBadge_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    encodingBadge_->setAccessibleName(QStringLiteral("Encodage"));
    titleLine->addWidget(title_, 0);
    // The order is title, encoding badge, then state badge. The trailing stretch keeps all three
    // close to the name instead of spreading them across the line.
    titleLine->addWidget(encodingBadge_, 0);
    titleLine->addWidget(badge_, 0);
    titleLine->addStretch(1);
    subtitle_ = new ShellText(TarnixTheme::font(11), &TarnixTheme::tertiary, titleBlock_);
    // Eliding on the left keeps the end of the folder path, its most specific part.
    subtitle_->setElideMode(Qt::ElideLeft);
    block->addLayout(titleLine);
    block->addWidget(subtitle_);
    // Stretch 1 gives the title block all spare width; the buttons keep their natural size.
    row->addWidget(titleBlock_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    open_ = new TableToolButton(QStringLiteral("Ouvrir un fichier"), QStringLiteral("folder"),
                                false, this);
    stats_ = new TableToolButton(QStringLiteral("Statistiques de la colonne (⌘I)"),
                                 QStringLiteral("chart.bar.xaxis"), false, this);
    export_ = new TableToolButton(QStringLiteral("Exporter la vue (⇧⌘E)"),
                                  QStringLiteral("square.and.arrow.up"), false, this);
    save_ = new TableToolButton(QStringLiteral("Enregistrer (⌘S)"),
                                QStringLiteral("square.and.arrow.down"), false, this);
    edit_ =
        new TableToolButton(QStringLiteral("Modifier (⌘E)"), QStringLiteral("pencil"), false, this);
    for (TableToolButton* button : {open_, stats_, export_, save_, edit_}) {
        buttons->addWidget(button);
    }
    row->addLayout(buttons);

    open_->setAction([commands] { emit commands->tablesOpen(); });
    stats_->setAction([commands] { emit commands->tablesColumnStats(); });
    export_->setAction([commands] { emit commands->tablesExport(); });
    // Save and edit call the store directly, so these two buttons work whether or not a sink is
    // connected.
    save_->setAction([store] { store->save(); });
    edit_->setAction([store] { store->toggleEditing(); });

    connect(store, &CsvDocumentStore::changed, this, &TablesHeaderView::refresh);
    refresh();
}

void TablesHeaderView::refresh() {
    const CsvDocumentStore& s = *store_;
    const bool open = s.hasDocument();
    // The tooltip carries the full path that the title and subtitle split.
    titleBlock_->setToolTip(open ? s.folderPath() + QLatin1Char('/') + s.fileName()
                                 : QStringLiteral("TarnixTables"));
    title_->setText(open ? s.fileName() : QStringLiteral("Aucun document"));
    subtitle_->setText(open ? s.folderPath()
                            : QStringLiteral("Lecteur de fichiers CSV et Parquet"));

    auto* badge = static_cast<Badge*>(badge_);
    if (s.isEditing()) {
        // While editing, unsaved changes add a marker to the badge text.
        badge->setText(s.isDirty() ? QStringLiteral("Édition · modifié")
                                   : QStringLiteral("Édition"));
        badge->setTextFont(TarnixTheme::font(11, QFont::Medium));
        badge->setInk(&accentInk);
        badge->filled = true;
    } else {
        // A UTF-16 file is read-only too; its badge beside the name says why.
        const bool parquet = !s.isEditable() && !s.detectedEncoding().startsWith(u"utf-16");
        badge->setText(!open     ? QString()
                       : parquet ? QStringLiteral("Parquet · lecture seule")
                                 : QStringLiteral("Lecture seule"));
        badge->setTextFont(TarnixTheme::font(11));
        badge->setInk(&TarnixTheme::tertiary);
        badge->filled = false;
    }
    // This is mirrored for badgeFilled(), since the badge itself is held as a plain ShellText.
    badgeFilled_ = badge->filled;
    // The badge hides when it has no text, which happens only with no document and no editing.
    badge_->setVisible(!badge_->text().isEmpty());
    encodingBadge_->setText(open ? encodingLabel(s) : QString());
    encodingBadge_->setToolTip(QStringLiteral("Encodage du fichier (Fichier › Encodage)"));
    encodingBadge_->setVisible(!encodingBadge_->text().isEmpty());

    stats_->setEnabled(open);
    // The button is dimmed when showColumnStats would only post its hint: no selected cell and no
    // find column.
    stats_->setDimmed(!s.selectedCell() && !s.findColumn());
    stats_->setActive(s.statsColumn().has_value());

    // The button stays enabled while an export runs; its label switches to the cancel wording.
    export_->setEnabled(s.canExport() || s.exportActive());
    export_->setActive(s.exportActive());
    export_->setLabel(s.exportActive() ? QStringLiteral("Annuler l'export (⇧⌘E)")
                                       : QStringLiteral("Exporter la vue (⇧⌘E)"));

    save_->setVisible(s.isEditing());
    // Save shows only while editing and is dimmed when there is nothing unsaved.
    save_->setDimmed(!s.isDirty());

    edit_->setEnabled(open);
    edit_->setActive(s.isEditing());
    // While editing the button never dims, so editing can always be ended.
    edit_->setDimmed(!s.isEditing() && !s.canEdit());
    // The label is picked in priority order: editing, then indexing, then a pending sort. When
    // indexing and a pending sort coincide, the indexing label wins.
    if (s.isEditing()) {
        edit_->setLabel(QStringLiteral("Terminer l'édition (⌘E)"));
    } else if (s.isIndexing()) {
        edit_->setLabel(QStringLiteral("Modifier : disponible à la fin de l'indexation"));
    } else if (!s.pendingSort()) {
        edit_->setLabel(QStringLiteral("Modifier (⌘E)"));
    } else {
        edit_->setLabel(QStringLiteral("Modifier : disponible à la fin du tri"));
    }
    update();
}

void TablesHeaderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), TarnixTheme::background(palette()));
}

}  // namespace tarnix
