#pragma once
// One plan row of the shop: name, device chip and price; the yuan estimate; the feature
// lines with the list price struck through and the saving. The selected row has a 2-point
// blue border, the others a 1-point grey one. A focusable control named by the plan, chosen
// by click, Enter or Space.

#include "app/pages/shop/model/commerce_models.h"

#include <QFrame>

class QLabel;

class ProductCell final : public QFrame {
    Q_OBJECT
public:
    explicit ProductCell(const ProductItem& item, bool selected, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    const ProductItem& item() const { return m_item; }
    QString priceText() const;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ProductItem m_item;
    bool m_selected;
};
