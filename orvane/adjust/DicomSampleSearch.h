#pragma once
// The sample search of the DICOM look-up table: for a target luminance, the spline sample a plain
// upward scan would pick, found by binary search over the samples sorted once.
#include <vector>

namespace orvane {

class DicomSampleSearch {
public:
    // No sample closer than this counts as a match.
    static constexpr double kNoMatch = 10000.0;

    // samples[0..last]; kept by pointer, so they must outlive the search.
    DicomSampleSearch(const double* samples, int last);

    // The closest sample (absolute difference), the first of equally close ones, or previous when
    // none lies closer than kNoMatch: what a scan from sample 0 upward keeping only strictly
    // smaller differences gives.
    int Closest(double target, int previous) const;

private:
    struct Entry {
        double value;
        int index;
        bool operator<(const Entry& o) const { return value < o.value || (value == o.value && index < o.index); }
    };
    int Scan(double target, int previous) const;

    const double* m_samples;
    int m_last;
    std::vector<Entry> m_sorted;
    bool m_scan = false;  // a not-a-number sample cannot be sorted: scan instead
};

}  // namespace orvane
