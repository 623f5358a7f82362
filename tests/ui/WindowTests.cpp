#include <QtTest>

#include "UiTestSupport.h"

class WindowTests : public QObject {
    Q_OBJECT
private slots:
    void startsWithDefaultList();
};

void WindowTests::startsWithDefaultList() {
    WindowFixture fixture;
    fixture.writeFile(QStringLiteral("morvella.words"), "a=b\r\nc=d\r\n");
    auto form = fixture.createForm();
    QCOMPARE(fixture.startupDialogs.size(), 0);
    QCOMPARE(form->lstWords->count(), 2);
    QCOMPARE(form->lstWords->item(0)->text(), QStringLiteral("a=b"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Morvella"));
}

MORVELLA_UI_TEST_MAIN(WindowTests)
#include "WindowTests.moc"
