// Qt Quick Test for the module's components: each tst_*.qml runs as a test of its own, with the
// real models over a scripted native side offered to the engine, and `testHub` to script it.

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest>
#include <memory>

#include "tests/tessaro/qml/test_hub.h"

Q_IMPORT_QML_PLUGIN(appPlugin)

class Setup : public QObject {
  Q_OBJECT

 public slots:
  void applicationAvailable() { QQuickStyle::setStyle(QStringLiteral("Material")); }
  void qmlEngineAvailable(QQmlEngine* engine) {
    hub_ = std::make_unique<vortane::testing_support::TestHub>();
    engine->addImportPath(QStringLiteral("qrc:/"));
    vortane::app::AppModel::offerTo(*engine, hub_->appModel());
    vortane::app::ReportModel::offerTo(*engine, hub_->reportModel());
    engine->rootContext()->setContextProperty(QStringLiteral("testHub"), hub_.get());
  }
  void cleanupTestCase() { hub_.reset(); }

 private:
  std::unique_ptr<vortane::testing_support::TestHub> hub_;
};

QUICK_TEST_MAIN_WITH_SETUP(tessaro, Setup)

#include "main.moc"
