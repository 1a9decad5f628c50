/*
 * Builds a centred column of two theme-coloured texts and a flat button. Stretches above and below
 * keep the column in the vertical middle. Clicking the button forwards to the command center's
 * open command. The button's accent colour comes from a style sheet, set at construction and again
 * on every palette change.
 */
#include "empty_tables_state.hpp"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell_text.hpp"
#include "tables_commands.hpp"
#include "tarnix_theme.hpp"

namespace tarnix {

EmptyTablesState::EmptyTablesState(TablesCommandCenter* commands, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(10);
    stack->addStretch(1);
    auto* name = new ShellText(TarnixTheme::font(15, QFont::Medium), &TarnixTheme::secondary, this);
    name->setText(QStringLiteral("TarnixTables"));
    auto* hint = new ShellText(TarnixTheme::font(13), &TarnixTheme::tertiary, this);
    hint->setText(QStringLiteral("Ouvrez un fichier .csv ou .parquet pour l'afficher ici"));
    open_ = new QPushButton(QStringLiteral("Ouvrir un fichier…"), this);
    open_->setFlat(true);
    open_->setCursor(Qt::PointingHandCursor);
    open_->setFont(TarnixTheme::font(13));
    // The accessible name mirrors the visible title, ellipsis included.
    open_->setAccessibleName(open_->text());
    for (QWidget* item :
         {static_cast<QWidget*>(name), static_cast<QWidget*>(hint), static_cast<QWidget*>(open_)}) {
        stack->addWidget(item, 0, Qt::AlignHCenter);
    }
    stack->addStretch(1);
    connect(open_, &QPushButton::clicked, commands, &TablesCommandCenter::tablesOpen);
    applyColors();
}

void EmptyTablesState::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A style sheet does not follow the palette by itself, so the accent is reread whenever the
    // palette changes.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void EmptyTablesState::applyColors() {
    // A link: the accent, no frame.
    const QString accent = TarnixTheme::accent().name();
    // The accent's colour name is embedded in the sheet, and hovering underlines the text as on a
    // link.
    open_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 2px; }"
                                        "QPushButton:hover { text-decoration: underline; }")
                             .arg(accent));
}

}  // namespace tarnix
