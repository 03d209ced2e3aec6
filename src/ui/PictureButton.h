#pragma once

#include <QAbstractButton>
#include <QPixmap>

// A button drawn as a picture, with a second picture while it is held down.
// It takes the keyboard focus (Tab, then Space or Enter) and shows a focus
// frame around the picture.
class PictureButton : public QAbstractButton
{
    Q_OBJECT
public:
    PictureButton(const QPixmap& up, const QPixmap& down, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_up;
    QPixmap m_down;
};
