#pragma once
#include <QString>
#include <array>
#include <vector>

#include <qcustomplot.h>

#include "analysis/viewer_layout.h"
#include "model/mereni.h"

namespace quern::viewer {

// The data of one series as the graph draws it: all points and, for a long series, the
// coarse copies (the lowest and highest point of every 16 and of every 128).
struct SeriesData {
  QSharedPointer<QCPGraphDataContainer> full;
  std::array<QSharedPointer<QCPGraphDataContainer>, 2> coarse;
};

// The points of the six series, built off the UI thread and handed to the graph whole.
struct GraphPoints {
  std::array<QVector<QCPGraphData>, kGraphSeriesCount> series;
  std::array<SeriesData, kGraphSeriesCount> prepared;  // filled by Prepare
  void Reserve(qsizetype n);
  // The points one measurement adds (PlotMereni).
  void Add(const TMereni& m);
  // Builds what the graph draws (also off the UI thread); the point lists are given up.
  void Prepare();
};

// A TDateTime as the graph's key (seconds since 1970, UTC).
double GraphKey(TDateTime t);

// The viewer's graph: T1..T3, "Shake" and "ErrFlag" on the left axis and the moisture
// count on the right, over a date-time axis. Wheel zooms, dragging pans, Shift+drag
// zooms into a rectangle, a double click fits all, a legend click hides or shows a series.
class LogGraph : public QCustomPlot {
  Q_OBJECT
 public:
  explicit LogGraph(QWidget* parent = nullptr);

  void SetDeviceType(TDeviceType kind);
  void SetPoints(GraphPoints points);
  void ClearSeries();
  // Adds the mark of suspicious measurements to "ErrFlag" (ListSusp).
  void MarkSuspicious(const std::vector<TMereni>& list);
  void SetLocalTime(bool local);
  void FitAll();

  QCPGraph* Series(int index) const { return series_[static_cast<std::size_t>(index)]; }
  // Points of a series (the graph may draw a coarser copy of a long one).
  int PointCount(int index) const;
  // Whether the coarse copy of a series is drawn at the moment.
  bool DrawsCoarse(int index) const;
  bool SeriesActive(int index) const;
  static QColor SeriesColour(int index);

  // Saves the graph as BMP, PNG, JPEG or PDF by the file's extension; false when it
  // could not be written.
  bool SaveImage(const QString& path, int width = 0, int height = 0);

 signals:
  void saveBitmapRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void UpdateDetail();
  void ToggleSeries(QCPGraph* g);

  // A coarse copy is drawn while the view holds many more points than pixels: a replot
  // then walks a fraction of the points and looks the same.
  std::array<QCPGraph*, kGraphSeriesCount> series_{};
  std::array<SeriesData, kGraphSeriesCount> data_{};
  std::array<bool, kGraphSeriesCount> active_{};
  QSharedPointer<QCPAxisTickerDateTime> ticker_;
};

}  // namespace quern::viewer
