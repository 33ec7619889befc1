// The yardstick of the whole-program benchmark: a bare Qt window with one label, shown at
// once, then idle until it is ended.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    auto* column = new QVBoxLayout(&window);
    column->addWidget(new QLabel(QStringLiteral("Velunar")));
    window.resize(800, 600);
    window.show();
    return app.exec();
}
