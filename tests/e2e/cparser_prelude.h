/* glibc's headers name the _FloatN types; the front end knows them by their
   plain C equivalents. */
#define _Float32 float
#define _Float64 double
#define _Float128 long double
#define _Float32x double
#define _Float64x long double
