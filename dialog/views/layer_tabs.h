// The layer tab strip above the main preview: the dialog's layer-view state (0 Composite,
// 1 Layer One, 2 Layer Two, 3 Original), one for the Engraving and Noise pages and one for the
// Special page, and whether a second layer exists.
#pragma once

#include <QWidget>
#include <cstdint>

class LayersUICocoaQm3 : public QWidget {
    Q_OBJECT
public:
    explicit LayersUICocoaQm3(QWidget* parent = nullptr);

    // Both states Composite; a second layer when the record has one.
    void InitToZero();
    // Lays out the tabs for a page.
    void ShowTab(uint8_t page);

    uint8_t Get_m_StateEngraving() const { return m_StateEngraving; }
    uint8_t Get_m_StateSpecial() const { return m_StateSpecial; }
    void set_m_StateEngraving(uint8_t state);
    void set_m_StateSpecial(uint8_t state);
    uint8_t Get_m_Layer2Exist() const { return m_Layer2Exist; }
    void set_m_Layer2Exist(uint8_t exists);

    QSize sizeHint() const override { return QSize(360, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint8_t m_Page = 0;
    uint8_t m_StateEngraving = 0;
    uint8_t m_StateSpecial = 0;
    uint8_t m_Layer2Exist = 0;
};
