// Writes expected bit patterns of Java's StrictMath (fdlibm by definition) for
// seeded random arguments, one line per case:
//   <function> <argument bits> [<second argument bits>] <result bits>
// all as 16 lowercase hexadecimal digits. The same seed and count always give
// the same file (SplittableRandom is specified bit for bit).
//
//   java tests/tools/StrictMathOracle.java <seed> <count per function> > file
import java.util.SplittableRandom;

public final class StrictMathOracle {
    interface Unary { double f(double x); }
    interface Binary { double f(double y, double x); }

    static SplittableRandom rng;

    static String hex(double d) {
        return String.format("%016x", Double.doubleToRawLongBits(d));
    }

    static double uniform(double lo, double hi) {
        return lo + (hi - lo) * rng.nextDouble();
    }

    // Any finite magnitude from 2^-1074 up, evenly spread over the exponents.
    static double logUniform(int minExp, int maxExp) {
        double m = 1.0 + rng.nextDouble();
        int e = minExp + rng.nextInt(maxExp - minExp + 1);
        double v = Math.scalb(m, e);
        return rng.nextBoolean() ? -v : v;
    }

    static double rawBits() {
        return Double.longBitsToDouble(rng.nextLong());
    }

    // A quarter raw bit patterns (NaNs, infinities, subnormals), a quarter
    // spread over the whole exponent range, half in the interval that matters.
    static double pick(int i, double lo, double hi) {
        switch (i & 3) {
            case 0: return rawBits();
            case 1: return logUniform(-1074, 1023);
            default: return uniform(lo, hi);
        }
    }

    static void unary(StringBuilder out, String name, Unary f, int n, double lo, double hi) {
        for (int i = 0; i < n; i++) {
            double x = pick(i, lo, hi);
            out.append(name).append(' ').append(hex(x)).append(' ').append(hex(f.f(x))).append('\n');
        }
    }

    static double powBase(int i) {
        switch (i % 6) {
            case 0: return rawBits();
            case 1: return logUniform(-1074, 1023);
            case 2: return uniform(-4, 4);
            case 3: return 1.0 + uniform(-1e-6, 1e-6);
            case 4: return -uniform(0, 100);
            default: return uniform(0, 20);
        }
    }

    static double powExponent(int i) {
        switch (rng.nextInt(7)) {
            case 0: return rawBits();
            case 1: return (double) (rng.nextInt(2001) - 1000);              // small integers
            case 2: {                                                        // huge integers, odd or even
                long k = (rng.nextLong() >>> 11) | 1L;
                double y = (double) k;
                return rng.nextBoolean() ? -y : y;
            }
            case 3: return (rng.nextInt(401) - 200) * 0.5;                  // halves
            case 4: return logUniform(-60, 60);
            default: return uniform(-50, 50);
        }
    }

    public static void main(String[] args) {
        long seed = Long.parseLong(args[0]);
        int n = Integer.parseInt(args[1]);
        rng = new SplittableRandom(seed);
        StringBuilder out = new StringBuilder();
        unary(out, "sin", StrictMath::sin, n, -1e6, 1e6);
        unary(out, "cos", StrictMath::cos, n, -1e6, 1e6);
        unary(out, "tan", StrictMath::tan, n, -100, 100);
        unary(out, "asin", StrictMath::asin, n, -1.0625, 1.0625);
        unary(out, "acos", StrictMath::acos, n, -1.0625, 1.0625);
        unary(out, "atan", StrictMath::atan, n, -20, 20);
        unary(out, "sinh", StrictMath::sinh, n, -720, 720);
        unary(out, "cosh", StrictMath::cosh, n, -720, 720);
        unary(out, "tanh", StrictMath::tanh, n, -25, 25);
        unary(out, "cbrt", StrictMath::cbrt, n, -1e4, 1e4);
        unary(out, "exp", StrictMath::exp, n, -750, 710);
        unary(out, "expm1", StrictMath::expm1, n, -40, 710);
        unary(out, "log", StrictMath::log, n, 0, 1e3);
        unary(out, "log1p", StrictMath::log1p, n, -1, 1e3);
        unary(out, "log10", StrictMath::log10, n, 0, 1e6);
        for (int i = 0; i < n; i++) {
            double y = pick(i, -10, 10), x = pick(i >> 2, -10, 10);
            out.append("atan2 ").append(hex(y)).append(' ').append(hex(x)).append(' ')
               .append(hex(StrictMath.atan2(y, x))).append('\n');
        }
        for (int i = 0; i < n; i++) {
            double x = powBase(i), y = powExponent(i);
            out.append("pow ").append(hex(x)).append(' ').append(hex(y)).append(' ')
               .append(hex(StrictMath.pow(x, y))).append('\n');
        }
        System.out.print(out);
    }
}
