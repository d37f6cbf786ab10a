// The 52 messages of the built-in catalog, and the ANSI-to-OEM table for storing them.
#include "resources/catalog_texts.h"

// Long texts are split at their line breaks; each entry is still one string.
const CatalogText catalog_texts[CATALOG_MESSAGE_COUNT] = {
    {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {1, "Please insert disk %d in drive %s."},
    {2, "Please insert last disk of set in drive %s."},
    {3, "No disk or invalid disk in drive.\nPlease insert disk number %d."},
    {4,
     "The disk in the drive appears to be\n"
     "missing or has an incorrect label.\n"
     "Insert disk number %d."},
    {5, "No password specified"},
    {6, "Incorrect password specified"},
    {7, "NOAUTO"},
    {8, "Setup"},
    {9, "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {12, "File %s is in use by the system.  Skipping ..."},
    {13, "Unzip Aborted"},
    {14, "Error %d running command %s"},
    {15, "Error changing to \"Unzip To\" folder"},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {18, "\\TEMP"},
    {19,
     "This file is intended for use under Windows 95, 98, or a system with compatible long "
     "filename support.\n"
     "On the version of Windows you are currently running, any long filenames will probably be "
     "truncated and improper operation may result.\n"
     "\n"
     "Continue anyway?"},
    {20, "TEMP="},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {23, "Tarvex"},
    {24, "extensions"},
    {25, "When &done unzipping open: "},
    {26, ""},
    {27,
     "Tarvex not found on your system.\n"
     "\n"
     "Tarvex is a Windows archive utility with built-in zip and unzip, so no separate programs "
     "are needed. You can drag and drop files onto it to add them to an archive, or drag them "
     "out of an archive to unzip them.\n"
     "\n"
     "Evaluation versions of Tarvex can be obtained from www.tarvex.example."},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {30,
     "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer "
     "error."},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {33, "Error in folder name specfied on the command line."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38,
     "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder "
     "specified in the \"Unzip To Folder\" field. This folder will be created if it does not "
     "exist.\n"
     "\n"
     "You can also unzip this file with a standard zip utility like Tarvex or PKUNZIP."},
    {39,
     "Zip file is damaged, truncated, or has been changed since it was created.   If you "
     "downloaded this file, try downloading again."},
    {40,
     "Tarvex Self-Extractor, Standard Edition\n"
     "\n"
     "This self-extracting Zip file was created with the Tarvex Self-Extractor, Standard "
     "Edition.\n"
     "\n"
     "Copyright (c) Tarvex Software. All rights reserved. Tarvex is a trademark of Tarvex "
     "Software.\n"
     "\n"
     "This program is protected by copyright law and international treaties. Unauthorized "
     "copying or distribution of it, or of any part of it, may result in civil and criminal "
     "penalties.\n"
     "\n"
     "Tarvex Software, 1 Example Road, Example Town\n"
     "www.tarvex.example"},
    {41, ""},
    {42, ""},
    {43,
     "This self-extracting Zip file was created with the Tarvex Self-Extractor, Standard "
     "Edition.\n"
     "\n"
     "Copyright (c) Tarvex Software. All rights reserved.\n"
     "www.tarvex.example"},
    {44, ""},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {46,
     "Cannot use command file %s\n"
     "Windows does not have a program associated to run with it."},
    {47, "TMP="},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50,
     "Zip contains filenames longer than are allowed by\n"
     "Windows. Tarvex Self-Extractor cannot process this\n"
     "Zip file."},
    {51, "this self-extractor file"},
};

namespace {

// Every character that code pages 1252 and 437 have in common above 0x7F: {ANSI, OEM}.
const unsigned char ansi_oem_pairs[][2] = {
    {0x83, 0x9F},  // f with hook
    {0xA0, 0xFF},  // no-break space
    {0xA1, 0xAD},  // inverted exclamation mark
    {0xA2, 0x9B},  // cent
    {0xA3, 0x9C},  // pound
    {0xA5, 0x9D},  // yen
    {0xAA, 0xA6},  // feminine ordinal
    {0xAB, 0xAE},  // left guillemet
    {0xAC, 0xAA},  // not sign
    {0xB0, 0xF8},  // degree
    {0xB1, 0xF1},  // plus-minus
    {0xB2, 0xFD},  // superscript two
    {0xB5, 0xE6},  // micro
    {0xB7, 0xFA},  // middle dot
    {0xBA, 0xA7},  // masculine ordinal
    {0xBB, 0xAF},  // right guillemet
    {0xBC, 0xAC},  // one quarter
    {0xBD, 0xAB},  // one half
    {0xBF, 0xA8},  // inverted question mark
    {0xC4, 0x8E},  // A diaeresis
    {0xC5, 0x8F},  // A ring
    {0xC6, 0x92},  // AE
    {0xC7, 0x80},  // C cedilla
    {0xC9, 0x90},  // E acute
    {0xD1, 0xA5},  // N tilde
    {0xD6, 0x99},  // O diaeresis
    {0xDC, 0x9A},  // U diaeresis
    {0xDF, 0xE1},  // sharp s
    {0xE0, 0x85},  // a grave
    {0xE1, 0xA0},  // a acute
    {0xE2, 0x83},  // a circumflex
    {0xE4, 0x84},  // a diaeresis
    {0xE5, 0x86},  // a ring
    {0xE6, 0x91},  // ae
    {0xE7, 0x87},  // c cedilla
    {0xE8, 0x8A},  // e grave
    {0xE9, 0x82},  // e acute
    {0xEA, 0x88},  // e circumflex
    {0xEB, 0x89},  // e diaeresis
    {0xEC, 0x8D},  // i grave
    {0xED, 0xA1},  // i acute
    {0xEE, 0x8C},  // i circumflex
    {0xEF, 0x8B},  // i diaeresis
    {0xF1, 0xA4},  // n tilde
    {0xF2, 0x95},  // o grave
    {0xF3, 0xA2},  // o acute
    {0xF4, 0x93},  // o circumflex
    {0xF6, 0x94},  // o diaeresis
    {0xF7, 0xF6},  // division sign
    {0xF9, 0x97},  // u grave
    {0xFA, 0xA3},  // u acute
    {0xFB, 0x96},  // u circumflex
    {0xFC, 0x81},  // u diaeresis
    {0xFF, 0x98},  // y diaeresis
};

}  // namespace

unsigned char ansi_to_oem(unsigned char ansi) {
  for (const auto& pair : ansi_oem_pairs) {
    if (pair[0] == ansi) return pair[1];
  }
  return 0;
}
