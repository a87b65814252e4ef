// Temporary working folder, game folder and save area for tests of the file
// layer: the process runs in the working folder while the fixture lives.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "Files/IO/Win32/LoadSave.h"
#include "support/TestSupport.h"

namespace testsupport {

class FileAreas {
public:
    // sameFolder: the working folder is the game folder.
    explicit FileAreas(bool sameFolder = false) {
        root = std::filesystem::canonical(m_dir.path()).string();
        game = root + "/game/";
        save = root + "/save/";
        work = sameFolder ? root + "/game" : root + "/work";
        std::filesystem::create_directories(game);
        std::filesystem::create_directories(work);
        m_oldCwd = std::filesystem::current_path().string();
        m_oldGame = LoadSave_GetGameDirectory();
        m_oldLoaded = LoadSave_GetLoadedGameDirectory();
        m_oldSave = LoadSave_GetSaveDirectory();
        std::filesystem::current_path(work);
        LoadSave_SetGameDirectory(game.c_str());
        LoadSave_SetLoadedGameDirectory(game.c_str());
        LoadSave_SetSaveDirectory(save.c_str());
        LoadSave_ClearPickedFiles();
    }
    ~FileAreas() {
        std::filesystem::current_path(m_oldCwd);
        // The folders a game set up before this fixture stay its folders.
        LoadSave_SetGameDirectory(m_oldGame.empty() ? nullptr : m_oldGame.c_str());
        LoadSave_SetLoadedGameDirectory(m_oldLoaded.empty() ? nullptr : m_oldLoaded.c_str());
        LoadSave_SetSaveDirectory(m_oldSave.empty() ? nullptr : m_oldSave.c_str());
        LoadSave_ClearPickedFiles();
    }
    void PutGame(const std::string& name, const std::string& bytes) const { Put(game + name, bytes); }
    void PutSave(const std::string& name, const std::string& bytes) const { Put(save + name, bytes); }
    static void Put(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, bytes);
    }

    std::string root, work, game, save;

private:
    TempDir m_dir;
    std::string m_oldCwd, m_oldGame, m_oldLoaded, m_oldSave;
};

}  // namespace testsupport
