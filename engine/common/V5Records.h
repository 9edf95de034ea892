#ifndef V5_RECORDS_H
#define V5_RECORDS_H
/* The drawing-parameter and print-settings records that cross the engine's boundary, packed
 * and little-endian, with every address widened to 64 bits. Plain C so that the engine's
 * public header and its callers can include it. Texts are zero-terminated Windows-1250 and
 * belong to the caller for the duration of the call. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Owner-draw callback: the caller's user object, the painter drawn on (a QPainter),
 * the container's rectangle in device units, the container name and the table name, and the
 * row number. */
typedef void (*TV5PaintCallBack)(void* userObject, void* painter, int32_t left, int32_t top,
                                 int32_t right, int32_t bottom, const char* containerName,
                                 const char* tableName, int32_t rowNumber);

#pragma pack(push, 1)

typedef struct TV5Rect {
    int32_t Left, Top, Right, Bottom;
} TV5Rect;

typedef struct TDrawParams {
    uint8_t UnitSystem;         /*  0: 0 logical, 1 screen, 2 printer */
    TV5Rect PageRect;           /*  1: clip rectangle, device units */
    int32_t OffsetX;            /* 17 */
    int32_t OffsetY;            /* 21 */
    int32_t Zoom;               /* 25: percent */
    int32_t XMul;               /* 29: device pixels per inch */
    int32_t XDiv;               /* 33: 254 */
    int32_t YMul;               /* 37 */
    int32_t YDiv;               /* 41 */
    uint8_t FrameLevels;        /* 45 */
    uint8_t PrintLines;         /* 46 */
    uint8_t PrintFills;         /* 47 */
    uint8_t PrintData;          /* 48 */
    uint8_t PrintLabels;        /* 49 */
    uint8_t PrintPictures;      /* 50 */
    uint8_t PrintCrossOut;      /* 51 */
    uint8_t FitToPage;          /* 52 */
    int32_t HorzOffset;         /* 53: tenths of a millimetre */
    int32_t VertOffset;         /* 57 */
    uint8_t Reserved61;         /* 61: 0 */
    const char* DocName;        /* 62: print job name */
    TV5PaintCallBack PaintCallBack; /* 70 */
    void* UserObject;           /* 78 */
    uint8_t Reserved86[5];      /* 86: zero */
    uint8_t NoFillBackground;   /* 91 */
    uint8_t PageReversal;       /* 92: set only by the program's form-document printing */
} TDrawParams;

typedef struct TPrintInfo {
    uint8_t PrintLines;         /*  0 */
    uint8_t PrintFills;         /*  1 */
    uint8_t PrintData;          /*  2 */
    uint8_t PrintLabels;        /*  3 */
    uint8_t PrintPictures;      /*  4 */
    uint8_t PrintCrossOut;      /*  5 */
    uint8_t FitToPage;          /*  6 */
    int32_t HorzOffset;         /*  7: tenths of a millimetre */
    int32_t VertOffset;         /* 11 */
    const char* DocName;        /* 15 */
    uint8_t ShowOverprint;      /* 23 */
    const char* OverprintCaption;   /* 24 */
    const char* OverprintFontName;  /* 32 */
    int32_t OverprintFontSize;      /* 40: points */
    int32_t OverprintFontColor;     /* 44 */
    uint8_t OverprintFontStyle;     /* 48: bit 0 bold, 1 italic, 2 underline, 3 strike-out */
    uint8_t OverprintFontCharset;   /* 49 */
    int32_t OverprintHorzOffset;    /* 50: negative: from the right edge */
    int32_t OverprintVertOffset;    /* 54: negative: from the bottom edge */
    int32_t PrinterIndex;           /* 58 */
    const char* FileName;           /* 62: the file the PDF printer writes; null or empty: DocName */
    int16_t Duplex;                 /* 70: 0 the printer's own setting, 1 one-sided, 2 two-sided
                                       along the long edge, 3 along the short edge */
} TPrintInfo;

#pragma pack(pop)

#ifdef __cplusplus
}
static_assert(sizeof(void*) == 8, "the records are laid out for 64-bit addresses");
static_assert(offsetof(TDrawParams, FrameLevels) == 45 && offsetof(TDrawParams, HorzOffset) == 53 &&
              offsetof(TDrawParams, DocName) == 62 && offsetof(TDrawParams, PaintCallBack) == 70 &&
              offsetof(TDrawParams, UserObject) == 78 && offsetof(TDrawParams, NoFillBackground) == 91 &&
              sizeof(TDrawParams) == 93, "TDrawParams layout");
static_assert(offsetof(TPrintInfo, HorzOffset) == 7 && offsetof(TPrintInfo, DocName) == 15 &&
              offsetof(TPrintInfo, ShowOverprint) == 23 && offsetof(TPrintInfo, OverprintFontSize) == 40 &&
              offsetof(TPrintInfo, OverprintHorzOffset) == 50 && offsetof(TPrintInfo, PrinterIndex) == 58 &&
              offsetof(TPrintInfo, FileName) == 62 && offsetof(TPrintInfo, Duplex) == 70 &&
              sizeof(TPrintInfo) == 72, "TPrintInfo layout");
#endif

#endif
