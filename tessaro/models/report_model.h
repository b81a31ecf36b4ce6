#pragma once

// The problem report as the screens offer it: the states the window heard since it opened, with
// their times, and "Save a problem report…", which writes one redacted text file into the
// user's documents folder (common/report) and says where.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <deque>

#include "common/report/problem_report.h"
#include "vortane_hub/hub_model.h"

namespace vortane::app {

class ReportModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  QML_UNCREATABLE("made by the host program")
  Q_PROPERTY(QString note READ note NOTIFY changed)

 public:
  static constexpr std::size_t kStatesKept = 200;

  // The model outlives this one; reports go into `folder`.
  ReportModel(hub::HubModel& model, QString folder, QObject* parent = nullptr);

  // Where the user keeps documents (their home when there is no such folder).
  static QString documentsFolder();

  static void offerTo(QQmlEngine& engine, ReportModel& model);
  static ReportModel* create(QQmlEngine* engine, QJSEngine* scriptEngine);

  // What the last save did, in a sentence; empty before the first.
  QString note() const { return note_; }
  // Writes a report named after the moment; the note says where, or why not.
  Q_INVOKABLE void save();

 signals:
  void changed();

 private:
  void heard();

  hub::HubModel& model_;
  const QString folder_;
  std::deque<report::StateSeen> states_;
  QString note_;
};

}  // namespace vortane::app
