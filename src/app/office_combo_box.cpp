/*
 * Draws combo box items as a picture beside either a bold title over a softer caption, or the
 * caption alone. A delegate paints each row of the open list at a fixed height. The combo box
 * paints its closed face with the same helper, so the list and the field look alike. Each item
 * keeps its caption under CaptionRole next to its display text, and the closed face and
 * currentCaption read it from there.
 */
#include "app/office_combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStylePainter>

namespace vexa::app {

namespace {

// Picture left, then title (bold) and caption stacked, or the caption alone.
void PaintItem(QPainter* p, const QRect& rect, const QPalette& palette, bool selected, const QIcon& icon,
               const QString& title, const QString& caption, bool showTitles, bool enabled)
{
    // The pixmap is taken at the icon's first listed size, or 32×32 if it lists none, and in
    // disabled mode when the item is disabled.
    const QPixmap picture =
        icon.pixmap(icon.availableSizes().value(0, QSize(32, 32)), enabled ? QIcon::Normal : QIcon::Disabled);
    const QSize ps = picture.deviceIndependentSize().toSize();
    // The picture is square, at most two pixels shorter than the row, four pixels from the left
    // and centred vertically: a 48-pixel icon in a 40-pixel row is drawn 38 by 38, one pixel from
    // the top.
    const int pictureSide = qMin(ps.height(), rect.height() - 2);
    const QRect pictureRect(rect.left() + 4, rect.top() + (rect.height() - pictureSide) / 2, pictureSide, pictureSide);
    if (!picture.isNull())
        p->drawPixmap(pictureRect, picture);
    // Text starts ten pixels to the right of the picture's width and keeps a one-pixel margin at
    // top and bottom.
    const QRect textRect = rect.adjusted(pictureRect.width() + 10, 1, -4, -1);
    const QColor textColour = enabled ? palette.color(selected ? QPalette::HighlightedText : QPalette::Text)
                                      : palette.color(QPalette::Disabled, QPalette::Text);
    p->setPen(textColour);
    QFont font = p->font();
    if (showTitles && !title.isEmpty()) {
        QFont bold = font;
        bold.setBold(true);
        p->setFont(bold);
        // The title fills the top half, bottom-aligned, and the caption sits two pixels lower,
        // top-aligned, so the pair meet at the middle; each is cut with an ellipsis to its width.
        const QRect top(textRect.left(), textRect.top(), textRect.width(), textRect.height() / 2);
        p->drawText(top, Qt::AlignLeft | Qt::AlignBottom,
                    QFontMetrics(bold).elidedText(title, Qt::ElideRight, top.width()));
        p->setFont(font);
        QColor soft = textColour;
        // Unselected captions are drawn at alpha 170 of 255; on the highlight they keep full
        // colour.
        if (!selected)
            soft.setAlpha(170);
        p->setPen(soft);
        const QRect bottom(textRect.left(), top.bottom() + 2, textRect.width(), textRect.height() / 2 - 2);
        p->drawText(bottom, Qt::AlignLeft | Qt::AlignTop,
                    QFontMetrics(font).elidedText(caption, Qt::ElideRight, bottom.width()));
    } else {
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(font).elidedText(caption, Qt::ElideRight, textRect.width()));
    }
}

}  // namespace

TOfficeItemDelegate::TOfficeItemDelegate(int itemHeight, bool showTitles, QObject* parent)
    : QStyledItemDelegate(parent), itemHeight_(itemHeight), showTitles_(showTitles)
{
}

void TOfficeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Saved and restored because PaintItem changes the painter's pen and font.
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    // Selected rows are filled with the highlight; in title mode the other rows get only a
    // one-pixel Mid-coloured line along their bottom edge to separate them.
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    else if (showTitles_)
        painter->fillRect(option.rect.adjusted(0, option.rect.height() - 1, 0, 0),
                          option.palette.color(QPalette::Mid));  // list lines
    PaintItem(painter, option.rect, option.palette, selected, index.data(Qt::DecorationRole).value<QIcon>(),
              index.data(Qt::DisplayRole).toString(), index.data(TOfficeComboBox::CaptionRole).toString(), showTitles_,
              option.state & QStyle::State_Enabled);
    painter->restore();
}

QSize TOfficeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width comes from the base delegate; the height is the fixed one given at construction.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), itemHeight_);
}

TOfficeComboBox::TOfficeComboBox(int itemHeight, bool showTitles, QWidget* parent)
    : QComboBox(parent), showTitles_(showTitles)
{
    setItemDelegate(new TOfficeItemDelegate(itemHeight, showTitles, this));
    setMaxVisibleItems(4);
    setEditable(false);
}

void TOfficeComboBox::addOfficeItem(const QPixmap& picture, const QString& title, const QString& caption)
{
    // In caption-only mode the caption is also the display text; the caption then goes under
    // CaptionRole on the row just added, the last one.
    addItem(QIcon(picture), showTitles_ ? title : caption);
    setItemData(count() - 1, caption, CaptionRole);
}

QString TOfficeComboBox::currentCaption() const
{
    return currentData(CaptionRole).toString();
}

void TOfficeComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are cleared so the style draws only the frame and arrow; the current item is
    // then painted into the edit field as unselected.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    PaintItem(&painter, field, palette(), false, itemIcon(currentIndex()), itemText(currentIndex()), currentCaption(),
              showTitles_, isEnabled());
}

}  // namespace vexa::app
