#!/usr/bin/env python3
"""Makes the Windows installer from the program folder that `cmake --install` makes.

    make_msi.py FOLDER VERSION ICON OUT.msi

Per machine into Program Files\\Vortane, a Start-menu shortcut to the host program, an entry in
Apps & Features (publisher, version, icon, install location), and the service's log folder
ProgramData\\Vortane, made by the installer with rights of its own (SYSTEM and the
Administrators may do anything, users may read) so that no user can make it first. The upgrade code is fixed: a newer
MSI replaces the installed one, the same version replaces it too (one entry, whichever build),
an older one is refused.

wixl writes the database; msibuild then mends what wixl cannot say. wixl stops on a name
outside the package's code page, so such files go in under an ASCII stand-in, and afterwards
the database's code page becomes UTF-8 and the real names are written. Ids are made from each
file's path, so a file keeps its component from one version to the next.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import quoteattr

UPGRADE_CODE = "{6A1C3F52-1D8B-4E0B-9D4B-2F7E5C0A9B11}"
SHORTCUT_COMPONENT = "{6A1C3F52-1D8B-4E0B-9D4B-2F7E5C0A9B12}"
DATA_FOLDER_COMPONENT = "{6A1C3F52-1D8B-4E0B-9D4B-2F7E5C0A9B13}"
# Protected: nothing inherited from ProgramData, where every user may create files.
DATA_FOLDER_SDDL = "O:SYG:SYD:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
PRODUCT = "Vortane"
PUBLISHER = "Vortane"
# The host program: the shortcut's target and name. The only program whose name ends in "!".
HOST_PROGRAM = "VORTANEᴴᵁᴮ!.exe"
SHORTCUT_NAME = "VORTANEᴴᵁᴮ!"
SHORTCUT_STAND_IN = "shortcut"
# msidbUpgradeAttributesMigrateFeatures | msidbUpgradeAttributesVersionMaxInclusive
UPGRADE_SAME_VERSION_TOO = 1 + 512


def ident(prefix, relative):
    return prefix + hashlib.sha1(relative.encode("utf-8")).hexdigest()[:24]


def stand_in(name, relative):
    """An ASCII name for wixl; the real one is written afterwards."""
    if name.isascii():
        return name
    return "u" + hashlib.sha1(relative.encode("utf-8")).hexdigest()[:12] + os.path.splitext(name)[1]


class Source:
    """The .wxs text of one folder tree, and the names to put right afterwards."""

    def __init__(self, folder):
        self.folder = folder
        self.components = []
        self.renamed = {}  # file id -> real name
        self.host_file = None

    def directory(self, relative, depth):
        path = os.path.join(self.folder, relative)
        pad = "  " * depth
        lines = []
        for name in sorted(os.listdir(path)):
            child = os.path.join(relative, name) if relative else name
            if os.path.isdir(os.path.join(self.folder, child)):
                if not name.isascii():
                    raise SystemExit(f"a folder's name must be ASCII: {child}")
                lines.append(f'{pad}<Directory Id="{ident("d", child)}" Name={quoteattr(name)}>')
                lines += self.directory(child, depth + 1)
                lines.append(f"{pad}</Directory>")
            else:
                lines += self.file(child, name, pad)
        return lines

    def file(self, relative, name, pad):
        file_id = ident("f", relative)
        component = ident("c", relative)
        self.components.append(component)
        if stand_in(name, relative) != name:
            self.renamed[file_id] = name
        if relative == HOST_PROGRAM:
            self.host_file = file_id
        # wixl takes only paths relative to where it runs: the folder is linked there.
        source = os.path.join("program", relative)
        return [
            f'{pad}<Component Id="{component}" Guid="*" Win64="yes">',
            f'{pad}  <File Id="{file_id}" Name={quoteattr(stand_in(name, relative))} '
            f"Source={quoteattr(source)} KeyPath=\"yes\"/>",
            f"{pad}</Component>",
        ]

    def text(self, version):
        tree = self.directory("", 5)
        if self.host_file is None:
            raise SystemExit(f"no {HOST_PROGRAM} in {self.folder}")
        refs = "\n".join(f'      <ComponentRef Id="{c}"/>' for c in self.components)
        body = "\n".join(tree)
        return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="{PRODUCT}" Language="1033" Version="{version}"
           Manufacturer="{PUBLISHER}" UpgradeCode="{UPGRADE_CODE}">
    <Package InstallerVersion="500" Compressed="yes" InstallScope="perMachine"
             Description="{PRODUCT} {version}"/>
    <Media Id="1" Cabinet="program.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of {PRODUCT} is already installed."/>
    <Icon Id="vortane.ico" SourceFile="vortane.ico"/>
    <Property Id="ARPPRODUCTICON" Value="vortane.ico"/>
    <Property Id="ARPNOMODIFY" Value="1"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name="{PRODUCT}">
{body}
        </Directory>
      </Directory>
      <Directory Id="CommonAppDataFolder">
        <Directory Id="DATAFOLDER" Name="{PRODUCT}">
          <Component Id="datafolder" Guid="{DATA_FOLDER_COMPONENT}" Win64="yes">
            <CreateFolder/>
          </Component>
        </Directory>
      </Directory>
      <Directory Id="ProgramMenuFolder">
        <Component Id="shortcut" Guid="{SHORTCUT_COMPONENT}" Win64="yes">
          <Shortcut Id="hub" Name="{SHORTCUT_STAND_IN}" Target="[#{self.host_file}]"
                    WorkingDirectory="INSTALLDIR" Icon="vortane.ico"/>
          <RegistryValue Root="HKLM" Key="Software\\{PRODUCT}" Name="shortcut" Type="integer"
                         Value="1" KeyPath="yes"/>
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Program" Level="1">
{refs}
      <ComponentRef Id="shortcut"/>
      <ComponentRef Id="datafolder"/>
    </Feature>
  </Product>
</Wix>
"""


def sql_text(value):
    return "'" + value.replace("'", "''") + "'"


def run(*command):
    subprocess.run(command, check=True)


def lock_data_folder(msi, work):
    """The log folder's rights, which wixl has no words for."""
    table = os.path.join(work, "MsiLockPermissionsEx.idt")
    with open(table, "w", newline="") as idt:
        idt.write("MsiLockPermissionsEx\tLockObject\tTable\tSDDLText\tCondition\r\n"
                  "s72\ts72\ts32\tl0\tS255\r\n"
                  "MsiLockPermissionsEx\tMsiLockPermissionsEx\r\n"
                  f"DataFolderRights\tDATAFOLDER\tCreateFolder\t{DATA_FOLDER_SDDL}\t\r\n")
    run("msibuild", msi, "-i", table)


def mend(msi, source, work):
    """What wixl cannot say: UTF-8 names, the same version as an upgrade, the install location,
    the log folder's rights."""
    lock_data_folder(msi, work)
    codepage = os.path.join(work, "_ForceCodepage.idt")
    with open(codepage, "w", newline="") as idt:
        idt.write("\r\n\r\n65001\t_ForceCodepage\r\n")
    run("msibuild", msi, "-i", codepage)
    queries = [
        f"UPDATE `File` SET `FileName` = {sql_text(name)} WHERE `File` = {sql_text(file_id)}"
        for file_id, name in sorted(source.renamed.items())
    ]
    queries.append(
        f"UPDATE `Shortcut` SET `Name` = {sql_text(SHORTCUT_NAME)} WHERE `Shortcut` = 'hub'")
    # A type 51 action: the property gets the folder's path once costing has resolved it.
    queries.append("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES "
                   "('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')")
    queries.append("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES "
                   "('SetInstallLocation', 1001)")
    for query in queries:
        run("msibuild", msi, "-q", query)
    # Attributes is part of the Upgrade table's key: the table is written anew.
    exported = subprocess.run(["msiinfo", "export", msi, "Upgrade"], check=True,
                              capture_output=True).stdout.decode("utf-8")
    rows = exported.split("\r\n")
    for index, row in enumerate(rows[3:], start=3):
        cells = row.split("\t")
        if len(cells) == 7 and cells[6] == "WIX_UPGRADE_DETECTED":
            cells[4] = str(UPGRADE_SAME_VERSION_TOO)
            rows[index] = "\t".join(cells)
    upgrade = os.path.join(work, "Upgrade.idt")
    with open(upgrade, "w", encoding="utf-8", newline="") as idt:
        idt.write("\r\n".join(rows))
    run("msibuild", msi, "-i", upgrade)


def main():
    if len(sys.argv) != 5:
        raise SystemExit("usage: make_msi.py FOLDER VERSION ICON OUT.msi")
    folder, version, icon, out = sys.argv[1:]
    source = Source(os.path.abspath(folder))
    with tempfile.TemporaryDirectory() as work:
        os.symlink(source.folder, os.path.join(work, "program"))
        shutil.copyfile(icon, os.path.join(work, "vortane.ico"))
        with open(os.path.join(work, "vortane.wxs"), "w", encoding="utf-8") as text:
            text.write(source.text(version))
        partial = os.path.join(work, "vortane.msi")
        subprocess.run(["wixl", "-a", "x64", "-o", "vortane.msi", "vortane.wxs"], check=True,
                       cwd=work)
        mend(partial, source, work)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        shutil.copyfile(partial, out)


if __name__ == "__main__":
    main()
