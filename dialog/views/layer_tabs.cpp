#include "layer_tabs.h"

#include <QPainter>

#include "../../engine/presets/parameter_record.h"
#include "../dialog_look.h"

LayersUICocoaQm3::LayersUICocoaQm3(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    InitToZero();
}

void LayersUICocoaQm3::InitToZero() {
    m_Layer2Exist = gParams && gParams->L2Ex ? 1 : 0;
    m_StateEngraving = m_StateSpecial = 0;
    update();
}

void LayersUICocoaQm3::ShowTab(uint8_t page) {
    m_Page = page;
    update();
}

void LayersUICocoaQm3::set_m_StateEngraving(uint8_t state) {
    m_StateEngraving = state;
    update();
}

void LayersUICocoaQm3::set_m_StateSpecial(uint8_t state) {
    m_StateSpecial = state;
    update();
}

void LayersUICocoaQm3::set_m_Layer2Exist(uint8_t exists) {
    m_Layer2Exist = exists ? 1 : 0;
    update();
}

void LayersUICocoaQm3::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(DialogLook::labelFont());
    const uint8_t state = m_Page == 2 ? m_StateSpecial : m_StateEngraving;
    struct Tab {
        const char* text;
        int state;
    };
    const Tab tabs[] = {{"Composite", 0}, {"Layer One", 1}, {m_Layer2Exist ? "Layer Two" : "Add Layer", 2}, {"Original", 3}};
    int x = 11;
    const QFontMetrics metrics(painter.font());
    for (const Tab& tab : tabs) {
        const QString text = QString::fromLatin1(tab.text);
        painter.setPen(tab.state == state ? DialogLook::selectedText() : DialogLook::secondaryText());
        painter.drawText(QRect(x, 0, metrics.horizontalAdvance(text) + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        x += metrics.horizontalAdvance(text) + 18;
    }
    const QString reset = QStringLiteral("Reset All");
    painter.setPen(DialogLook::secondaryText());
    painter.drawText(QRect(0, 0, width() - 8, height()), Qt::AlignVCenter | Qt::AlignRight, reset);
}
