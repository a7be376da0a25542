/* The DOS services the self-extractor uses, one int 21h function each. On
 * DOS they are dos_io.asm; the host tests put a fake in their place.
 *
 * Every call returns a negative number on failure: minus the DOS error code
 * (2 file not found, 3 path not found, 4 too many open files, 5 access
 * denied, ...). Names are DOS paths with backslashes, relative to the
 * current directory. */
#ifndef UPDISK_SFX_DOS_IO_H
#define UPDISK_SFX_DOS_IO_H

#ifdef __cplusplus
extern "C" {
#endif

#define DOS_STDOUT 1
#define DOS_FILE_NOT_FOUND 2
#define DOS_PATH_NOT_FOUND 3
#define DOS_ACCESS_DENIED 5

#define DOS_SEEK_SET 0
#define DOS_SEEK_END 2

/* Opens an existing file for reading (3Dh): its handle. */
int dos_open_read(const char* name);
/* Creates a file, or empties an existing one, for writing (3Ch). */
int dos_create(const char* name);
/* Reads or writes up to size bytes (3Fh, 40h): the number moved. A write
 * that moves fewer bytes than asked found the disk full. */
int dos_read(int handle, unsigned char* buffer, unsigned int size);
int dos_write(int handle, const unsigned char* buffer, unsigned int size);
/* Moves the file pointer (42h): the new position from the start. */
long dos_seek(int handle, long offset, int whence);
/* Sets the date and time of a file open for writing (5701h), in the
 * packed form ZIP archives use too. */
int dos_set_time(int handle, unsigned int date, unsigned int time);
int dos_close(int handle);
/* Sets a file's attributes (4301h): read-only 1, hidden 2, system 4,
 * archive 32. */
int dos_set_attributes(const char* name, unsigned int attributes);
/* The current drive's room (36h): space[0] sectors per cluster, space[1]
 * free clusters, space[2] bytes per sector. */
int dos_disk_space(unsigned int* space);
int dos_delete(const char* name);
int dos_rename(const char* from, const char* to);
int dos_mkdir(const char* name);
/* Whether the handle is the console's screen (4400h: a device, and the
 * standard output one), not a file or another device. */
int dos_is_console(int handle);
/* Waits for one key from standard input, without echo (08h). */
void dos_wait_key(void);

/* Memory outside the program's 64 KB segment, in paragraphs of 16 bytes:
 * a block of its own (48h), its segment or 0 when DOS has none that large;
 * and the size of the largest block DOS has. DOS gives it back when the
 * program ends. */
unsigned int dos_allocate(unsigned int paragraphs);
unsigned int dos_largest_block(void);
/* Reads up to size bytes (less than 32 KB) into the start of the block at
 * segment (3Fh): the number read. */
int dos_read_far(int handle, unsigned int segment, unsigned int size);
/* Copies size bytes at offset of the block at segment into buffer. */
void dos_copy_far(unsigned char* buffer, unsigned int segment, unsigned int offset,
                  unsigned int size);

#ifdef __cplusplus
}
#endif

#endif
