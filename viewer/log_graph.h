// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include <qcustomplot.h>

#include "viewer/time_plot.h"

#include "analysis/viewer_layout.h"
#include "model/datetime.h"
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
// count on the right, over a date-time axis. Wheel zooms the time, Ctrl+wheel the values,
// dragging pans, Shift+drag zooms into a rectangle, a double click fits all, a legend
// click hides or shows a series. The legend sits above the plot, never over the data;
// the colours follow the window's palette (light or dark).
class LogGraph : public TimePlot {
  Q_OBJECT
 public:
  explicit LogGraph(QWidget* parent = nullptr);

  void SetDeviceType(TDeviceType kind);
  // A text across the plot instead of data ("No data between ..."); empty: none. The
  // time axis shows [from, to] (TDateTime) meanwhile, so its labels stay meaningful.
  void ShowMessage(const QString& text, TDateTime from, TDateTime to);
  QString Message() const;
  // What the saved picture's title names before the date range: serial, kind, file.
  void SetPictureTitle(const QString& title) { pictureTitle_ = title; }
  // The title of a saved picture: the given title and the time range shown.
  QString PictureTitle() const;
  void SetPoints(GraphPoints points);
  void ClearSeries();
  // Adds the mark of suspicious measurements to "ErrFlag" (ListSusp).
  void MarkSuspicious(const std::vector<TMereni>& list);
  void SetLocalTime(bool local);
  void FitAll() override;

  QCPGraph* Series(int index) const { return series_[static_cast<std::size_t>(index)]; }
  // Points of a series (the graph may draw a coarser copy of a long one).
  int PointCount(int index) const;
  // Whether the coarse copy of a series is drawn at the moment.
  bool DrawsCoarse(int index) const;
  bool SeriesActive(int index) const;
  static QColor SeriesColour(int index);
  // The time range shown, as TDateTime (UTC).
  std::pair<TDateTime, TDateTime> ShownRange() const;

  enum class PictureFormat { png, pdf, bmp, jpeg };
  // The format a file name's extension names (case aside); nothing for another one.
  static std::optional<PictureFormat> PictureFormatOf(const QString& path);
  // Saves the picture of the graph as PNG, PDF, BMP or JPEG by the file's extension: a
  // title, the legend without check boxes and only the series shown, on white. scale is
  // the pixel ratio of a bitmap (a HiDPI screen's, say). false when it could not be
  // written or the extension names none of the formats.
  bool SaveImage(const QString& path, int width = 0, int height = 0, double scale = 1.0);
  // Whether the legend shows its check boxes (not in saved pictures).
  bool Exporting() const { return exporting_; }

 signals:
  void saveBitmapRequested();
  // The user zoomed or panned the time axis (TDateTime, UTC).
  void viewRangeChanged(TDateTime from, TDateTime to);

 protected:
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateDetail();
  void ToggleSeries(QCPGraph* g);
  void RebuildLegend();
  // Background, axes, grid, legend and message in the colours of a palette.
  void ApplyPalette(const QPalette& palette);

  // A coarse copy is drawn while the view holds many more points than pixels: a replot
  // then walks a fraction of the points and looks the same.
  std::array<QCPGraph*, kGraphSeriesCount> series_{};
  std::array<SeriesData, kGraphSeriesCount> data_{};
  std::array<bool, kGraphSeriesCount> active_{};
  QSharedPointer<QCPAxisTickerDateTime> ticker_;
  TDeviceType kind_ = dUnknown;
  QCPItemText* message_ = nullptr;
  QString pictureTitle_;
  bool exporting_ = false;
  bool userRange_ = false;  // the range change comes from the mouse
};

}  // namespace quern::viewer
