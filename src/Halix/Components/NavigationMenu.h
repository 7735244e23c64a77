#pragma once
// The main window's navigation menu: a panel 232 wide of groups (TNavigationMenuItem), each a
// 45 high caption that opens to show its entries (TNavigationMenuSubItem, 232 x 45, each
// standing for a section of the window). One group is open at a time; an active group and an
// active entry carry a coloured bar on their left. A group's height slides to its new size
// (0.1 s) while its state changes at once. GUI thread only.
#include "Halix/Components/Slide.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace Halix {

class TNavigationMenuItem;

class TNavigationMenuSubItem final : public QWidget {
    Q_OBJECT
  public:
    TNavigationMenuSubItem(TNavigationMenuItem* MenuItem, int Section, QWidget* Parent);

    bool Active() const { return FActive; }
    void SetActive(bool Value);
    QString Title() const;
    void SetTitle(const QString& Text);
    QString Description() const;
    void SetDescription(const QString& Text);
    TNavigationMenuItem* MenuItem() const { return FMenuItem; }
    // The section this entry shows (the window's own numbering).
    int Section() const { return FSection; }

    static constexpr int ItemHeight = 45;
    static constexpr QRgb ActiveMarkerColor = 0xFFFFC000;
    static constexpr QRgb ActiveBackgroundColor = 0xFF666666;
    static constexpr QRgb InactiveMarkerColor = 0xFF666666;
    static constexpr QRgb InactiveBackgroundColor = 0xFF222222;

  signals:
    void Clicked(Halix::TNavigationMenuSubItem* Item);

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

  private:
    QLabel* FTitle;
    QLabel* FDescription;
    TNavigationMenuItem* FMenuItem;
    int FSection;
    bool FActive = false;
};

class TNavigationMenuItem final : public QWidget {
    Q_OBJECT
  public:
    explicit TNavigationMenuItem(QWidget* Parent);

    bool Active() const { return FActive; }
    // An active group shows its visible entries and its marker.
    void SetActive(bool Value);
    QString Caption() const;
    void SetCaption(const QString& Text);
    void SetBitmap(const QPixmap& Bitmap);
    QColor ActiveMarkerColor() const { return FActiveMarkerColor; }
    void SetActiveMarkerColor(QColor Value);
    QColor ActiveBackgroundColor() const { return FActiveBackgroundColor; }
    void SetActiveBackgroundColor(QColor Value);

    TNavigationMenuSubItem* AddSubItem(int Section, const QString& Title, const QString& Description);
    const std::vector<TNavigationMenuSubItem*>& SubItems() const { return FSubItems; }
    // 45, plus 45 for each visible entry while the group is open.
    int ExpandedHeight() const;
    // The height the group has once its slide ends.
    int TargetHeight() const { return FActive ? ExpandedHeight() : ItemHeight; }
    bool Sliding() const { return FHeight.Running(); }
    // Recomputes the height after entries were shown or hidden.
    void UpdateHeight();
    // What a click on the caption does: emits Clicked.
    void Click();

    static constexpr int ItemHeight = 45;
    static constexpr int SlideMilliseconds = 100;

  signals:
    void Clicked(Halix::TNavigationMenuItem* Item);
    void SubItemClicked(Halix::TNavigationMenuSubItem* Item);

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

  private:
    QLabel* FImage;
    QLabel* FCaption;
    QVBoxLayout* FEntries;
    std::vector<TNavigationMenuSubItem*> FSubItems;
    QColor FActiveMarkerColor{0xFFFFC000};
    QColor FActiveBackgroundColor{0xFF111111};
    bool FActive = false;
    TSlide FHeight;
};

class TNavigationMenu final : public QWidget {
    Q_OBJECT
  public:
    explicit TNavigationMenu(QWidget* Parent);

    TNavigationMenuItem* AddItem(const QString& Caption, const QPixmap& Bitmap = {});
    const std::vector<TNavigationMenuItem*>& Items() const { return FItems; }
    // Opens Item (nullptr: none) and closes the others.
    void ActivateItem(TNavigationMenuItem* Item);
    // Marks Item as the active entry (nullptr: none) and opens its group.
    void ActivateSubItem(TNavigationMenuSubItem* Item);
    TNavigationMenuSubItem* ActiveSubItem() const { return FActiveSubItem; }
    // The entry showing Section, or nullptr.
    TNavigationMenuSubItem* SubItemOf(int Section) const;
    // Whether a group is still sliding to its height.
    bool Sliding() const;

    static constexpr int MenuWidth = 232;

  signals:
    void ItemClicked(Halix::TNavigationMenuItem* Item);
    void SubItemClicked(Halix::TNavigationMenuSubItem* Item);

  protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

  private:
    QVBoxLayout* FLayout;
    std::vector<TNavigationMenuItem*> FItems;
    TNavigationMenuSubItem* FActiveSubItem = nullptr;
};

} // namespace Halix
