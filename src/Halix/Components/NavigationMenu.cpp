/*
 * Builds a fixed-width side menu of groups. TNavigationMenu stacks TNavigationMenuItem groups
 * above a stretch; each group holds a header and a column of TNavigationMenuSubItem entries, and
 * FHeight slides its height to TargetHeight() when it is activated or deactivated. Clicks only
 * emit signals, which groups forward from their entries to the menu; what is active changes only
 * when the owner calls ActivateItem or ActivateSubItem. Every part paints its own background from
 * fixed colours.
 */
#include "Halix/Components/NavigationMenu.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace Halix {

namespace {

constexpr int MarkerWidth = 4;
constexpr QRgb MenuBackground = 0xFF1A1A1A;
constexpr QRgb InactiveGroupBackground = 0xFF222222;

QLabel* NewLabel(QWidget* Parent, int PointSize, bool Bold, QRgb Colour)
{
    auto* Label = new QLabel(Parent);
    QFont Font = Label->font();
    Font.setPointSize(PointSize);
    Font.setBold(Bold);
    Label->setFont(Font);
    // A palette, not a style sheet: style sheets make the first show of the menu slow.
    QPalette Palette = Label->palette();
    Palette.setColor(QPalette::WindowText, QColor::fromRgba(Colour));
    Label->setPalette(Palette);
    // Lets clicks on the text reach the entry or group beneath, which decides what a click is.
    Label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return Label;
}

} // namespace

// ---- TNavigationMenuSubItem ----

TNavigationMenuSubItem::TNavigationMenuSubItem(TNavigationMenuItem* MenuItem, int Section, QWidget* Parent)
    : QWidget(Parent), FTitle(NewLabel(this, 10, true, 0xFFFFFFFF)),
      FDescription(NewLabel(this, 8, false, 0xFFBBBBBB)), FMenuItem(MenuItem), FSection(Section)
{
    setFixedSize(TNavigationMenu::MenuWidth, ItemHeight);
    setCursor(Qt::PointingHandCursor);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(MarkerWidth + 10, 4, 6, 4);
    Layout->setSpacing(0);
    Layout->addWidget(FTitle);
    Layout->addWidget(FDescription);
    // An entry has a fixed height for one title and one description line, so a long description
    // may not fit; SetDescription puts the full text in the tooltip.
    FDescription->setWordWrap(false);
}

void TNavigationMenuSubItem::SetActive(bool Value)
{
    // An unchanged state skips the repaint.
    if (FActive == Value)
        return;
    FActive = Value;
    update();
}

QString TNavigationMenuSubItem::Title() const
{
    return FTitle->text();
}

void TNavigationMenuSubItem::SetTitle(const QString& Text)
{
    FTitle->setText(Text);
}

QString TNavigationMenuSubItem::Description() const
{
    return FDescription->text();
}

void TNavigationMenuSubItem::SetDescription(const QString& Text)
{
    FDescription->setText(Text);
    FDescription->setToolTip(Text);
}

void TNavigationMenuSubItem::paintEvent(QPaintEvent* /*Event*/)
{
    QPainter Painter(this);
    Painter.fillRect(rect(), QColor(FActive ? ActiveBackgroundColor : InactiveBackgroundColor));
    Painter.fillRect(QRect(0, 0, MarkerWidth, height()),
                     QColor(FActive ? ActiveMarkerColor : InactiveMarkerColor));
    // The borders of neighbouring entries overlap by one pixel.
    Painter.setPen(QColor(0xFF333333));
    Painter.drawLine(0, 0, width(), 0);
}

void TNavigationMenuSubItem::mouseReleaseEvent(QMouseEvent* Event)
{
    // Emits only when the button is released inside the entry, so a press dragged off it does
    // nothing.
    if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint()))
        emit Clicked(this);
}

// ---- TNavigationMenuItem ----

TNavigationMenuItem::TNavigationMenuItem(QWidget* Parent)
    : QWidget(Parent), FImage(new QLabel(this)), FCaption(NewLabel(this, 11, true, 0xFFFFFFFF)),
      FHeight(this, SlideMilliseconds, ItemHeight,
              [this](double Height) { setFixedHeight(static_cast<int>(std::lround(Height))); })
{
    setFixedWidth(TNavigationMenu::MenuWidth);
    setCursor(Qt::PointingHandCursor);
    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    auto* Header = new QWidget(this);
    Header->setFixedHeight(ItemHeight);
    // The header lets mouse events through, so a click on it reaches this group's
    // mouseReleaseEvent.
    Header->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* HeaderLayout = new QHBoxLayout(Header);
    HeaderLayout->setContentsMargins(MarkerWidth + 10, 0, 6, 0);
    FImage->setFixedSize(24, 24);
    FImage->setScaledContents(true);
    FImage->hide();
    HeaderLayout->addWidget(FImage);
    HeaderLayout->addWidget(FCaption, 1);
    Layout->addWidget(Header);
    FEntries = new QVBoxLayout;
    FEntries->setContentsMargins(0, 0, 0, 0);
    FEntries->setSpacing(0);
    Layout->addLayout(FEntries);
    UpdateHeight();
}

void TNavigationMenuItem::SetActive(bool Value)
{
    // An unchanged state neither repaints nor restarts the slide.
    if (FActive == Value)
        return;
    FActive = Value;
    // TargetHeight() is read after FActive changes, so the slide aims at the new state's height.
    FHeight.SlideTo(TargetHeight());
    update();
}

QString TNavigationMenuItem::Caption() const
{
    return FCaption->text();
}

void TNavigationMenuItem::SetCaption(const QString& Text)
{
    FCaption->setText(Text);
}

void TNavigationMenuItem::SetBitmap(const QPixmap& Bitmap)
{
    FImage->setPixmap(Bitmap);
    // A null pixmap hides the image, so the caption, which takes the stretch, starts at the
    // header's left margin.
    FImage->setVisible(!Bitmap.isNull());
}

void TNavigationMenuItem::SetActiveMarkerColor(QColor Value)
{
    FActiveMarkerColor = Value;
    update();
}

void TNavigationMenuItem::SetActiveBackgroundColor(QColor Value)
{
    FActiveBackgroundColor = Value;
    update();
}

TNavigationMenuSubItem* TNavigationMenuItem::AddSubItem(int Section, const QString& Title,
                                                        const QString& Description)
{
    auto* Item = new TNavigationMenuSubItem(this, Section, this);
    Item->SetTitle(Title);
    Item->SetDescription(Description);
    FEntries->addWidget(Item);
    FSubItems.push_back(Item);
    // Signal to signal: an entry's click is re-emitted as this group's SubItemClicked.
    connect(Item, &TNavigationMenuSubItem::Clicked, this, &TNavigationMenuItem::SubItemClicked);
    UpdateHeight();
    return Item;
}

int TNavigationMenuItem::ExpandedHeight() const
{
    // isHidden() counts only entries hidden explicitly, so the result holds before the menu is
    // shown; e.g. three entries with one hidden give 3 * ItemHeight, header included.
    const auto Visible = std::count_if(FSubItems.begin(), FSubItems.end(),
                                       [](const TNavigationMenuSubItem* Item) { return !Item->isHidden(); });
    return ItemHeight + ItemHeight * static_cast<int>(Visible);
}

// Outside a slide the height is set at once, so a group built or extended while idle shows no
// animation.
void TNavigationMenuItem::UpdateHeight()
{
    // Entries of a closed group are clipped, not hidden: hiding is the owner's way of saying an
    // entry does not exist. A group on its way keeps sliding, to the new height.
    if (FHeight.Running())
        FHeight.SlideTo(TargetHeight());
    else
        FHeight.JumpTo(TargetHeight());
}

void TNavigationMenuItem::Click()
{
    emit Clicked(this);
}

void TNavigationMenuItem::paintEvent(QPaintEvent* /*Event*/)
{
    QPainter Painter(this);
    // Only the header band is painted; the entries below paint their own backgrounds.
    Painter.fillRect(QRect(0, 0, width(), ItemHeight),
                     FActive ? FActiveBackgroundColor : QColor(InactiveGroupBackground));
    if (FActive)
        Painter.fillRect(QRect(0, 0, MarkerWidth, ItemHeight), FActiveMarkerColor);
}

void TNavigationMenuItem::mouseReleaseEvent(QMouseEvent* Event)
{
    // Only a release in the header band, y below ItemHeight, counts as a group click; entries
    // handle their own.
    if (Event->button() == Qt::LeftButton && Event->position().y() < ItemHeight &&
        rect().contains(Event->position().toPoint()))
        Click();
}

// ---- TNavigationMenu ----

TNavigationMenu::TNavigationMenu(QWidget* Parent) : QWidget(Parent), FLayout(new QVBoxLayout(this))
{
    setFixedWidth(MenuWidth);
    // No automatic fill: paintEvent fills the whole menu itself.
    setAutoFillBackground(false);
    FLayout->setContentsMargins(0, 0, 0, 0);
    FLayout->setSpacing(0);
    // The trailing stretch keeps the groups packed at the top; AddItem inserts before it.
    FLayout->addStretch(1);
}

TNavigationMenuItem* TNavigationMenu::AddItem(const QString& Caption, const QPixmap& Bitmap)
{
    auto* Item = new TNavigationMenuItem(this);
    Item->SetCaption(Caption);
    Item->SetBitmap(Bitmap);
    FLayout->insertWidget(FLayout->count() - 1, Item); // before the stretch
    FItems.push_back(Item);
    connect(Item, &TNavigationMenuItem::Clicked, this, &TNavigationMenu::ItemClicked);
    connect(Item, &TNavigationMenuItem::SubItemClicked, this, &TNavigationMenu::SubItemClicked);
    return Item;
}

void TNavigationMenu::ActivateItem(TNavigationMenuItem* Item)
{
    // Passing nullptr, or a group not in the menu, deactivates every group.
    for (TNavigationMenuItem* Each : FItems)
        Each->SetActive(Each == Item);
}

void TNavigationMenu::ActivateSubItem(TNavigationMenuSubItem* Item)
{
    // The previous entry is switched off first; passing nullptr clears the active entry but leaves
    // the groups as they are.
    if (FActiveSubItem && FActiveSubItem != Item)
        FActiveSubItem->SetActive(false);
    FActiveSubItem = Item;
    if (Item) {
        Item->SetActive(true);
        // Activating an entry also activates its group and deactivates all others.
        ActivateItem(Item->MenuItem());
    }
}

TNavigationMenuSubItem* TNavigationMenu::SubItemOf(int Section) const
{
    // Returns the first entry with that Section, in group and entry order, or nullptr.
    for (const TNavigationMenuItem* Item : FItems)
        for (TNavigationMenuSubItem* Sub : Item->SubItems())
            if (Sub->Section() == Section)
                return Sub;
    return nullptr;
}

bool TNavigationMenu::Sliding() const
{
    return std::any_of(FItems.begin(), FItems.end(),
                       [](const TNavigationMenuItem* Item) { return Item->Sliding(); });
}

void TNavigationMenu::mousePressEvent(QMouseEvent* Event)
{
    // A press in the menu ends here: passed on to the window it would count as a click outside
    // the menu and close it.
    Event->accept();
}

void TNavigationMenu::paintEvent(QPaintEvent* /*Event*/)
{
    QPainter(this).fillRect(rect(), QColor(MenuBackground));
}

} // namespace Halix
