#pragma once
// A common-cathode triode gain stage, solved sample by sample: the input reaches the grid through
// Rg, the plate hangs from the supply through Rp, the cathode sits on Rk bypassed by Ck, a
// plate-to-grid capacitance Cpg couples plate and grid, and the output is the voltage over the load
// Ro behind the coupling capacitor Co. The tube follows a smooth physically motivated model:
// cathode current G (ln(1 + e^(C (Vpk / mu + Vgk))) / C)^gamma, grid current
// Gg (ln(1 + e^(Cg Vgk)) / Cg)^xi + Ig0, plate current their difference.
//
// Capacitors are trapezoidal companions; each sample is a damped Newton solve of the grid, plate and
// cathode node equations from the previous solution, with a capped number of iterations. The DC
// operating point is found at construction, so a silent input gives a silent output from the start.
//
// Plain numeric code in doubles: no allocation; a stage belongs to one thread.

namespace strumvex
{
class TriodeStage
{
public:
    static constexpr int kMaxIterations = 12;

    struct Circuit
    {
        double rp = 200e3, rg = 220e3, ro = 220e3, rk = 1e3;
        double supply = 300.0;
        double co = 22e-9, ck = 1e-6, cpg = 1.7e-12;
    };
    struct Tube
    {
        double g = 1.371e-3, mu = 83.9, gamma = 1.349, c = 4.56;
        double gg = 3.263e-4, xi = 1.156, cg = 11.99, ig0 = 3.917e-8;
    };

    explicit TriodeStage (double sampleRate);
    TriodeStage (double sampleRate, Circuit circuit, Tube tube);

    // One input sample (volts at the grid resistor) to the output voltage over the load.
    double Process (double input);

    double GetPlateVoltage() const { return vp; }
    double GetCathodeVoltage() const { return vk; }
    double GetGridVoltage() const { return vg; }

private:
    struct Currents
    {
        double ik, ig;           // cathode and grid currents
        double dikG, dikP, digG; // their slopes by Vgk and Vpk
    };
    Currents currents (double grid, double plate, double cathode) const;
    // Newton iterations of the node equations for the input; dynamic adds the capacitor companions.
    int solve (double input, bool dynamic, int iterations);

    Circuit k;
    Tube t;
    double gCo, gCk, gCpg; // companion conductances 2C / T
    double hCo = 0.0, hCk = 0.0, hCpg = 0.0;
    double vg = 0.0, vp = 0.0, vk = 0.0;
    double lastG = 0.0, lastP = 0.0, lastK = 0.0; // the solution before
};
} // namespace strumvex
