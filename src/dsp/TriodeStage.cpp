#include "dsp/TriodeStage.h"

#include <algorithm>
#include <cmath>

namespace strumvex
{
namespace
{
// ln(1 + e^a) and its slope 1 / (1 + e^-a), without overflow.
void softPlus (double a, double& value, double& slope)
{
    if (a > 30.0)
    {
        value = a;
        slope = 1.0;
        return;
    }
    const double e = std::exp (a);
    value = std::log1p (e);
    slope = e / (1.0 + e);
}
} // namespace

TriodeStage::TriodeStage (double sampleRate) : TriodeStage (sampleRate, Circuit(), Tube())
{
}

TriodeStage::TriodeStage (double sampleRate, Circuit circuit, Tube tube) : k (circuit), t (tube)
{
    const double twoRate = 2.0 * sampleRate;
    gCo = twoRate * k.co;
    gCk = twoRate * k.ck;
    gCpg = twoRate * k.cpg;
    // The operating point with open capacitors: start at a plausible bias and iterate long.
    vg = 0.0;
    vk = 1.0;
    vp = 0.5 * k.supply;
    solve (0.0, false, 400);
    hCpg = gCpg * (vg - vp);
    hCo = gCo * vp; // the load's side of the coupling capacitor sits at 0 V
    hCk = gCk * vk;
    lastG = vg;
    lastP = vp;
    lastK = vk;
}

TriodeStage::Currents TriodeStage::currents (double grid, double plate, double cathode) const
{
    Currents c {};
    const double vgk = grid - cathode, vpk = plate - cathode;
    double s = 0.0, slope = 0.0;
    softPlus (t.c * (vpk / t.mu + vgk), s, slope);
    s /= t.c;
    if (s > 0.0)
    {
        const double p = t.g * std::pow (s, t.gamma - 1.0);
        c.ik = p * s;
        c.dikG = t.gamma * p * slope;
        c.dikP = c.dikG / t.mu;
    }
    c.ig = t.ig0;
    const double a = t.cg * vgk;
    if (a < -10.0)
    {
        // A grid well below the cathode: ln(1 + e^a) is e^a to a part in 10^4, and the power needs one
        // exponential. This is where the stage spends most of its time.
        const double p = t.gg * std::exp (t.xi * (a - std::log (t.cg)));
        c.ig += p;
        c.digG = t.xi * p * t.cg;
        return c;
    }
    softPlus (a, s, slope);
    s /= t.cg;
    if (s > 0.0)
    {
        const double p = t.gg * std::pow (s, t.xi - 1.0);
        c.ig += p * s;
        c.digG = t.xi * p * slope;
    }
    return c;
}

int TriodeStage::solve (double input, bool dynamic, int iterations)
{
    const double gpg = dynamic ? gCpg : 0.0;
    const double gk = dynamic ? gCk : 0.0;
    // The load node follows the plate linearly: Vo = (gCo Vp - hCo) / (gCo + 1 / Ro).
    const double loadSlope = dynamic ? gCo / (gCo * k.ro + 1.0) : 0.0;
    const double loadOffset = dynamic ? -hCo / (gCo * k.ro + 1.0) : 0.0;
    int i = 0;
    for (; i < iterations; ++i)
    {
        const Currents c = currents (vg, vp, vk);
        const double ip = c.ik - c.ig;
        const double iCpg = gpg * (vg - vp) - (dynamic ? hCpg : 0.0); // from grid to plate
        const double iLoad = loadSlope * vp + loadOffset;
        const double iCk = gk * vk - (dynamic ? hCk : 0.0);
        // Currents leaving each node.
        const double fg = (vg - input) / k.rg + c.ig + iCpg;
        const double fp = (vp - k.supply) / k.rp + ip - iCpg + iLoad;
        const double fk = vk / k.rk + iCk - c.ik;

        const double j00 = 1.0 / k.rg + c.digG + gpg, j01 = -gpg, j02 = -c.digG;
        const double j10 = c.dikG - c.digG - gpg, j11 = 1.0 / k.rp + c.dikP + gpg + loadSlope,
                     j12 = -(c.dikG + c.dikP) + c.digG;
        const double j20 = -c.dikG, j21 = -c.dikP, j22 = 1.0 / k.rk + gk + c.dikG + c.dikP;
        const double det = j00 * (j11 * j22 - j12 * j21) - j01 * (j10 * j22 - j12 * j20) + j02 * (j10 * j21 - j11 * j20);
        if (! std::isfinite (det) || det == 0.0)
            break;
        // Cramer's rule for J d = -f.
        const double dg = -(fg * (j11 * j22 - j12 * j21) - j01 * (fp * j22 - j12 * fk) + j02 * (fp * j21 - j11 * fk)) / det;
        const double dp = -(j00 * (fp * j22 - j12 * fk) - fg * (j10 * j22 - j12 * j20) + j02 * (j10 * fk - fp * j20)) / det;
        const double dk = -(j00 * (j11 * fk - fp * j21) - j01 * (j10 * fk - fp * j20) + fg * (j10 * j21 - j11 * j20)) / det;
        if (! std::isfinite (dg) || ! std::isfinite (dp) || ! std::isfinite (dk))
            break;
        // Damping: no node moves by more than 5 V (grid, cathode) or 50 V (plate) in one step.
        vg += std::clamp (dg, -5.0, 5.0);
        vp += std::clamp (dp, -50.0, 50.0);
        vk += std::clamp (dk, -5.0, 5.0);
        if (std::fabs (dg) < 1e-9 && std::fabs (dp) < 1e-7 && std::fabs (dk) < 1e-9)
            return i + 1;
    }
    return i;
}

double TriodeStage::Process (double input)
{
    if (! std::isfinite (input))
        input = 0.0;
    const double previousG = vg, previousP = vp, previousK = vk;
    // Start from the line through the last two solutions: smooth input needs a step or two.
    vg += vg - lastG;
    vp += vp - lastP;
    vk += vk - lastK;
    lastG = previousG;
    lastP = previousP;
    lastK = previousK;
    solve (input, true, kMaxIterations);
    if (! std::isfinite (vg) || ! std::isfinite (vp) || ! std::isfinite (vk))
    {
        vg = previousG;
        vp = previousP;
        vk = previousK;
    }
    const double vo = (gCo * vp - hCo) / (gCo + 1.0 / k.ro);
    // Trapezoidal companions: h' = g v + i = 2 g v - h.
    hCpg = 2.0 * gCpg * (vg - vp) - hCpg;
    hCo = 2.0 * gCo * (vp - vo) - hCo;
    hCk = 2.0 * gCk * vk - hCk;
    return vo;
}
} // namespace strumvex
