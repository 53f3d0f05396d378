#include "DecayEstimator.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int fewestFrames = 20;
constexpr double powerFloor = 1.0e-16;
constexpr double silentLevelDb = -160.0;
constexpr double audibleAboveDb = -65.0;
constexpr double smallestSearchedPeakDb = -75.0;
constexpr double lowestNoiseFloorDb = -110.0;
constexpr double endAboveNoiseDb = 7.0;
constexpr double startWithinPeakDb = 30.0;
constexpr int firstStartFrame = 5;
constexpr int startFrameStep = 4;
constexpr int framesKeptAfterStart = 12;
constexpr double fitSeconds[] = { 0.15, 0.25, 0.40, 0.65, 1.0 };
constexpr int shortestFit = 10;
constexpr double smallestDropDb = 7.0;
constexpr double largestDropDb = 42.0;
constexpr double smallestBroadbandDropDb = 5.0;
constexpr double largestRiseDb = 2.5;
constexpr double smallestRSquared = 0.92;
constexpr double shortestDecay = 0.1;
constexpr double longestDecay = 3.0;
constexpr double weightDropCapDb = 22.0;
constexpr double broadbandWeight = 2.0;
constexpr size_t fewestCandidates = 4;
constexpr int fewestBroadbandCandidates = 2;
constexpr double agreementDeviation = 0.3;
constexpr double largestMedianDeviation = 0.25;
constexpr float noEstimateSeconds = 0.6f;

constexpr int broadbandCurve = BandEnergies::numBands;
constexpr int numCurves = BandEnergies::numBands + 1;

using Curve = std::vector<double>;

[[nodiscard]] DecayEstimate notAudible() { return { noEstimateSeconds, false, false }; }
[[nodiscard]] DecayEstimate noTail() { return { noEstimateSeconds, true, false }; }

[[nodiscard]] double levelDb (double power)
{
    return 10.0 * std::log10 (std::max (powerFloor, power));
}

void buildLevelCurves (const BandEnergies* frames, int numFrames, std::vector<Curve>& curves)
{
    curves.assign ((size_t) numCurves, Curve ((size_t) numFrames));

    for (int i = 0; i < numFrames; ++i)
    {
        double sum = 0.0;

        for (int k = 0; k < BandEnergies::numBands; ++k)
        {
            const auto power = std::max (0.0, static_cast<double> (frames[i].power[k]));
            curves[(size_t) k][(size_t) i] = levelDb (power);
            sum += power;
        }

        curves[(size_t) broadbandCurve][(size_t) i] = levelDb (sum);
    }
}

void smoothCurve (Curve& curve)
{
    const auto original = curve;

    for (size_t i = 1; i + 1 < curve.size(); ++i)
        curve[i] = (2.0 * original[i] + original[i - 1] + original[i + 1]) / 4.0;
}

[[nodiscard]] double noiseFloorOf (const Curve& curve)
{
    auto sorted = curve;
    std::sort (sorted.begin(), sorted.end());
    return sorted[sorted.size() / 20];
}

[[nodiscard]] int fitLength (double seconds, double framePeriod)
{
    return std::max (shortestFit, static_cast<int> (std::round (seconds / framePeriod)));
}

[[nodiscard]] double largestRise (const Curve& curve, int start, int length)
{
    double rise = 0.0;

    for (int k = 1; k < length; ++k)
        rise = std::max (rise, curve[(size_t) (start + k)] - curve[(size_t) (start + k - 1)]);

    return rise;
}

struct LineFit
{
    double slope = 0.0;
    double rSquared = 0.0;
    bool valid = false;
};

[[nodiscard]] LineFit fitLine (const Curve& curve, int start, int length, double framePeriod)
{
    double st = 0.0, sy = 0.0, stt = 0.0, syy = 0.0, sty = 0.0;

    for (int k = 0; k < length; ++k)
    {
        const auto t = k * framePeriod;
        const auto y = curve[(size_t) (start + k)];
        st += t;
        sy += y;
        stt += t * t;
        syy += y * y;
        sty += t * y;
    }

    const auto n = static_cast<double> (length);
    const auto sxx = stt - st * st / n;
    const auto yVariance = syy - sy * sy / n;

    if (! (sxx > 0.0) || ! (yVariance > 0.0))
        return {};

    const auto sxy = sty - sy * st / n;
    return { sxy / sxx, sxy * sxy / (yVariance * sxx), true };
}

// The candidates one start frame of one curve yields, one per passing fit length.
void addCandidatesAt (const Curve& curve, const Curve& broadband, int curveIndex, int start,
                      double endThreshold, double framePeriod, std::vector<TailCandidate>& candidates)
{
    const auto numFrames = static_cast<int> (curve.size());

    for (const auto seconds : fitSeconds)
    {
        const auto length = fitLength (seconds, framePeriod);

        if (start + length >= numFrames)
            continue;

        const auto end = (size_t) (start + length - 1);
        const auto drop = curve[(size_t) start] - curve[end];

        if (drop < smallestDropDb || drop > largestDropDb || curve[end] < endThreshold)
            continue;

        if (broadband[(size_t) start] - broadband[end] < smallestBroadbandDropDb)
            continue;

        if (largestRise (curve, start, length) > largestRiseDb)
            continue;

        const auto fit = fitLine (curve, start, length, framePeriod);

        if (! fit.valid || ! (fit.slope < 0.0) || fit.rSquared < smallestRSquared)
            continue;

        const auto decay = -60.0 / fit.slope;

        if (decay < shortestDecay || decay > longestDecay)
            continue;

        const auto weight = std::min (weightDropCapDb, drop) * fit.rSquared * (length * framePeriod)
                          * (curveIndex == broadbandCurve ? broadbandWeight : 1.0);
        candidates.push_back ({ decay, weight, curveIndex });
    }
}

[[nodiscard]] double weightedMedian (std::vector<TailCandidate>& candidates)
{
    std::sort (candidates.begin(), candidates.end(),
               [] (const auto& a, const auto& b) { return a.decaySeconds < b.decaySeconds; });

    double total = 0.0;

    for (const auto& candidate : candidates)
        total += candidate.weight;

    const auto half = 0.5 * total;
    double running = 0.0;

    for (const auto& candidate : candidates)
    {
        running += candidate.weight;

        if (running >= half)
            return candidate.decaySeconds;
    }

    return noEstimateSeconds;
}
} // namespace

DecayEstimate combineTailCandidates (std::vector<TailCandidate> candidates)
{
    const auto broadbandCandidates = std::count_if (candidates.begin(), candidates.end(),
                                                    [] (const auto& c) { return c.curve == broadbandCurve; });

    if (candidates.size() < fewestCandidates || broadbandCandidates < fewestBroadbandCandidates)
        return noTail();

    const auto median = weightedMedian (candidates);
    std::vector<double> deviations;
    deviations.reserve (candidates.size());
    bool bandAgrees = false;

    for (const auto& candidate : candidates)
    {
        const auto deviation = std::abs (candidate.decaySeconds - median) / median;
        deviations.push_back (deviation);
        bandAgrees = bandAgrees || (candidate.curve != broadbandCurve && deviation < agreementDeviation);
    }

    std::sort (deviations.begin(), deviations.end());
    const auto medianDeviation = deviations[deviations.size() / 2];

    if (! bandAgrees || medianDeviation > largestMedianDeviation)
        return noTail();

    return { static_cast<float> (median), true, true };
}

DecayEstimate estimateRoomDecay (const BandEnergies* frames, int numFrames, double framePeriod,
                                 const std::function<bool()>& shouldAbort)
{
    if (numFrames < fewestFrames || ! (framePeriod > 0.0))
        return notAudible();

    std::vector<Curve> curves;
    buildLevelCurves (frames, numFrames, curves);

    double loudest = silentLevelDb;

    for (const auto level : curves[(size_t) broadbandCurve])
        loudest = std::max (loudest, level);

    if (! (loudest > audibleAboveDb))
        return notAudible();

    std::vector<TailCandidate> candidates;

    for (const auto c : { broadbandCurve, 3, 2, 1, 0 })
    {
        if (shouldAbort())
            return notAudible();

        auto& curve = curves[(size_t) c];
        smoothCurve (curve);

        const auto noiseFloor = noiseFloorOf (curve);
        const auto peak = *std::max_element (curve.begin(), curve.end());

        if (peak < smallestSearchedPeakDb)
            continue;

        const auto endThreshold = std::max (noiseFloor, lowestNoiseFloorDb) + endAboveNoiseDb;
        const auto startThreshold = peak - startWithinPeakDb;

        for (int start = firstStartFrame; start < numFrames - framesKeptAfterStart; start += startFrameStep)
        {
            if (shouldAbort())
                return notAudible();

            if (curve[(size_t) start] < startThreshold)
                continue;

            addCandidatesAt (curve, curves[(size_t) broadbandCurve], c, start, endThreshold, framePeriod, candidates);
        }
    }

    return combineTailCandidates (std::move (candidates));
}
