#include "tessaro/models/report_model.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtGlobal>

#include "common/log/service_log.h"
#include "common/report/system_snapshot.h"

namespace vortane::app {
namespace {

constexpr const char* kOffered = "vortaneReportModel";

}  // namespace

ReportModel::ReportModel(hub::HubModel& model, QString folder, QObject* parent)
    : QObject(parent), model_(model), folder_(std::move(folder)) {
  connect(&model_, &hub::HubModel::changed, this, [this] { heard(); });
}

QString ReportModel::documentsFolder() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

void ReportModel::offerTo(QQmlEngine& engine, ReportModel& model) {
  QJSEngine::setObjectOwnership(&model, QJSEngine::CppOwnership);
  engine.setProperty(kOffered, QVariant::fromValue(&model));
}

ReportModel* ReportModel::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/) {
  return engine->property(kOffered).value<ReportModel*>();
}

void ReportModel::heard() {
  const int state = static_cast<int>(model_.state());
  const int error = static_cast<int>(model_.lastError());
  // The model tells of other changes too: only a new state or word is one to keep.
  if (!states_.empty() && states_.back().state == state && states_.back().error == error) return;
  states_.push_back(
      {QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(), state, error});
  if (states_.size() > kStatesKept) states_.pop_front();
}

void ReportModel::save() {
  const QString stem = QDir(folder_).filePath(
      QStringLiteral("vortane-problem-report-") +
      QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")));
  // Two reports within a second each get a file of their own.
  QString path = stem + QStringLiteral(".txt");
  for (int copy = 2; QFileInfo::exists(path) && copy < 10; ++copy) {
    path = stem + QStringLiteral("-%1.txt").arg(copy);
  }
  report::ReportFacts facts;
  facts.versions = std::string("window and service ") + VORTANE_VERSION + ", Qt " + qVersion();
  facts.states.assign(states_.begin(), states_.end());
  facts.userName = report::userName();
  facts.homePath = QDir::toNativeSeparators(QDir::homePath()).toStdString();
  facts.serviceLog = servicelog::readableLogFile();
  const Status saved =
      report::saveProblemReport(QDir::toNativeSeparators(path).toStdString(), facts);
  note_ = saved.ok() ? QStringLiteral("Saved as %1").arg(QDir::toNativeSeparators(path))
                     : QStringLiteral("The problem report could not be saved: %1.")
                           .arg(QString::fromStdString(saved.message()));
  emit changed();
}

}  // namespace vortane::app
