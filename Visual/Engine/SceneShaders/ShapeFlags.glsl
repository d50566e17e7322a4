#define N_hasShape (uI[A].y > 0.5)
#define N_shapeWidth (uI[A].x * uI[A].w)
