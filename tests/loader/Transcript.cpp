/*
 * Collects a run's lines in the order they are added, then prints them or sums how far other runs'
 * numbers differ, position by position, which needs transcripts of equal shape.
 */
#include "tests/loader/Transcript.h"

#include <cmath>

void Transcript::text(const std::string& line)
{
  lines.push_back({line, false, {}});
}

void Transcript::numbers(const std::string& label,
                         const std::vector<double>& values)
{
  lines.push_back({label, true, values});
}

void Transcript::fault(const std::string& line)
{
  text(line);
  hasFault = true;
}

void Transcript::print(std::FILE* to) const
{
  for (const Line& l : lines) {
    std::fputs(l.label.c_str(), to);
    // %.17g: every double prints as the number it is.
    for (double v : l.values)
      std::fprintf(to, " %.17g", v);
    std::fputc('\n', to);
  }
}

bool Transcript::sameShape(const Transcript& other) const
{
  if (lines.size() != other.lines.size())
    return false;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& a = lines[k];
    const Line& b = other.lines[k];
    if (a.label != b.label || a.numeric != b.numeric ||
        a.values.size() != b.values.size())
      return false;
  }
  return true;
}

Transcript Transcript::zeroed() const
{
  // The copy keeps hasFault, so a fault in the plain run still fails a spread run.
  Transcript z = *this;
  for (Line& l : z.lines) {
    l.values.assign(l.values.size(), 0.0);
    if (!l.numeric)
      l.label = "-";
  }
  return z;
}

void Transcript::addDeviation(const Transcript& a, const Transcript& b)
{
  // a and b are indexed by this transcript's sizes, so sameShape must hold beforehand. Repeated
  // calls accumulate: moves of 0.5 and -0.25 leave 0.75.
  for (std::size_t k = 0; k < lines.size(); ++k)
    for (std::size_t i = 0; i < lines[k].values.size(); ++i)
      lines[k].values[i] +=
        std::fabs(a.lines[k].values[i] - b.lines[k].values[i]);
}
