#pragma once
// The game list as a Qt table model over TGameList's rows: the view asks only for the rows it
// shows, so 20,000 games cost no widgets. Main thread.
#include "Qorva/Utils/GameList.h"

#include <QAbstractTableModel>

namespace Qorva {

class TGameListModel final : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit TGameListModel(TGameList& List, QObject* Parent = nullptr);

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Call around every change of the list's rows (reload, quick filter).
    void BeginReset() { beginResetModel(); }
    void EndReset() { endResetModel(); }
    // The title cell of a row changed.
    void TitleChanged(int Row);

  private:
    TGameList& FList;
};

} // namespace Qorva
